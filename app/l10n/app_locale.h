#pragma once

#include <optional>
#include <string>

namespace vessa {

// A locale as the interface languages name them: a language, and a script or
// a country where the language has more than one table.
struct AppLocale {
  std::string languageCode;
  std::optional<std::string> scriptCode;
  std::optional<std::string> countryCode;

  bool operator==(const AppLocale&) const = default;
  // "pt-BR", "zh-Hans", "de".
  std::string toLanguageTag() const;
  // "zh_Hant_TW" with current codes, as errors name it.
  std::string toString() const;

  // The language code in its canonical form by ICU's alias data ("in" is
  // Indonesian, "id"); the system still reports the old codes.
  std::string currentLanguageCode() const;
  // The same for the country ("DD" is "DE").
  std::optional<std::string> currentCountryCode() const;
};

}  // namespace vessa
