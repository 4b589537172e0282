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
  };
  return texts;
}

const AppLocalizations& AppLocalizations::forLocale(const AppLocale&) { return english(); }

}  // namespace vessa
