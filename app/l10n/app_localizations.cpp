#include "l10n/app_localizations.h"

namespace vessa {

std::string AppLocale::toLanguageTag() const {
  std::string tag = languageCode;
  if (scriptCode) tag += "-" + *scriptCode;
  if (countryCode) tag += "-" + *countryCode;
  return tag;
}

const std::vector<AppLocale>& supportedLocales() {
  static const std::vector<AppLocale> locales = {
      {"de"}, {"en"}, {"es"}, {"fr"}, {"id"}, {"it"}, {"ja"}, {"ko"},
      {"nl"}, {"pt"}, {"pt", std::nullopt, "BR"}, {"ru"}, {"tr"}, {"zh"},
      {"zh", "Hans"}, {"zh", "Hant"},
  };
  return locales;
}

const AppLocalizations& AppLocalizations::english() {
  static const AppLocalizations texts{
      .commonAgentSession = "Agent session",
      .sessionNeedsInput = "Needs your input",
      .commonQuitVessaLink = "Quit Vessa Link?",
      .setupClosingWindowQuitsVessa = "Closing the window quits Vessa Link and disconnects your devices.",
      .commonRememberMyChoice = "Remember my choice",
      .commonQuitCompletely = "Quit completely",
      .commonKeepRunningMenuBar = "Keep running in the menu bar",
      .closeKeepsRunningTitle = "Vessa Link keeps running",
      .closeKeepsRunningDescription =
          "Closing this window leaves the host running so your other devices can still reach this computer. "
          "Open it again from your applications menu.",
      .closeKeepRunningBackground = "Keep running in background",
      .accountSignVessaLink = "Sign in to Vessa Link",
      .accountAccessComputersAiAgents = "Access your computers, AI agents, files, and displays with one account.",
      .accountEnterCode = "Enter code",
      .accountEnterPassword = "Enter password",
      .setupEmail = "Email",
      .setupDigitCode = "6-digit code",
      .setupSendCode = "Send code",
      .setupSign = "Sign in",
      .bootstrapVerify = "Verify",
      .previewGoBack = "Go back",
      .profilePassword = "Password",
      .commonBySigningAgreeOur = "By signing in, you agree to our ",
      .commonTerms = "Terms",
      .commonPrivacyPolicy = "Privacy Policy",
      .accountEnterDigitCodeSent =
          [](std::string_view email) { return "Enter the 6-digit code sent to " + std::string(email) + "."; },
      .accountSignAs = [](std::string_view email) { return "Sign in as " + std::string(email) + "."; },
  };
  return texts;
}

const AppLocalizations& AppLocalizations::forLocale(const AppLocale&) { return english(); }

}  // namespace vessa
