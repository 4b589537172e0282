#include "l10n/app_locale.h"

#include <array>
#include <string_view>
#include <utility>

namespace vessa {
namespace {

using Replacement = std::pair<std::string_view, std::string_view>;

// Language and region codes the registry has replaced. Of the languages,
// only the two-letter ones are listed: no replaced three-letter code names a
// language the catalogue has.
constexpr std::array<Replacement, 5> replacedLanguages{{
    {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"},
}};
constexpr std::array<Replacement, 6> replacedCountries{{
    {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
}};

template <std::size_t N>
std::string current(const std::array<Replacement, N>& table, const std::string& code) {
  for (const auto& [old, replacement] : table) {
    if (code == old) return std::string(replacement);
  }
  return code;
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

std::string AppLocale::currentLanguageCode() const { return current(replacedLanguages, languageCode); }

std::optional<std::string> AppLocale::currentCountryCode() const {
  if (!countryCode) return std::nullopt;
  return current(replacedCountries, *countryCode);
}

}  // namespace vessa
