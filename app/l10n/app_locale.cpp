#include "l10n/app_locale.h"

#include <unicode/locid.h>

namespace vessa {
namespace {

// The code as ICU's alias tables write it today ("in" is "id", "BU" is
// "MM"); a code ICU cannot read stays as it came.
std::string canonicalSubtag(const std::string& code, bool region) {
  if (code.empty()) return code;
  const std::string id = region ? "und_" + code : code;
  icu::Locale locale(id.c_str());
  UErrorCode status = U_ZERO_ERROR;
  locale.canonicalize(status);
  if (U_FAILURE(status) || locale.isBogus()) return code;
  std::string canonical = region ? locale.getCountry() : locale.getLanguage();
  return canonical.empty() ? code : canonical;
}

}  // namespace

std::string AppLocale::toLanguageTag() const {
  std::string tag = languageCode;
  if (scriptCode) tag += "-" + *scriptCode;
  if (countryCode) tag += "-" + *countryCode;
  return tag;
}

std::string AppLocale::toString() const {
  std::string text = currentLanguageCode();
  if (scriptCode) text += "_" + *scriptCode;
  if (auto country = currentCountryCode()) text += "_" + *country;
  return text;
}

std::string AppLocale::currentLanguageCode() const { return canonicalSubtag(languageCode, false); }

std::optional<std::string> AppLocale::currentCountryCode() const {
  if (!countryCode) return std::nullopt;
  return canonicalSubtag(*countryCode, true);
}

}  // namespace vessa
