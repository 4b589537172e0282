#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
};

// The locales the interface offers, in the order the root view lists them.
const std::vector<AppLocale>& supportedLocales();

// The message catalogue. Only the English table exists so far; every locale
// reads it until the language tables are added.
struct AppLocalizations {
  std::string commonAgentSession;
  std::string sessionNeedsInput;
  std::string commonQuitVessaLink;
  std::string setupClosingWindowQuitsVessa;
  std::string commonRememberMyChoice;
  std::string commonQuitCompletely;
  std::string commonKeepRunningMenuBar;
  std::string closeKeepsRunningTitle;
  std::string closeKeepsRunningDescription;
  std::string closeKeepRunningBackground;
  std::string accountSignVessaLink;
  std::string accountAccessComputersAiAgents;
  std::string accountEnterCode;
  std::string accountEnterPassword;
  std::string setupEmail;
  std::string setupDigitCode;
  std::string setupSendCode;
  std::string setupSign;
  std::string bootstrapVerify;
  std::string previewGoBack;
  std::string profilePassword;
  std::string commonBySigningAgreeOur;
  std::string commonTerms;
  std::string commonPrivacyPolicy;

  // Messages with arguments: each table assembles its own word order.
  std::string (*accountEnterDigitCodeSent)(std::string_view email) = nullptr;
  std::string (*accountSignAs)(std::string_view email) = nullptr;

  static const AppLocalizations& english();
  static const AppLocalizations& forLocale(const AppLocale& locale);
};

}  // namespace vessa
