// The German and Dutch tables at the counts and texts where their wording
// departs from English: plural forms, grouped numbers, fixed limits, the
// pieces views join, and the texts that stay English.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

std::shared_ptr<const AppLocalizations> table(const char* language, const char* country = nullptr) {
  AppLocale locale{language};
  if (country) locale.countryCode = country;
  return lookupAppLocalizations(locale);
}

struct Case {
  // Fixed texts come as views, assembled ones as strings.
  Case(const char* what, std::string_view got, std::string_view expected) : what(what), got(got), expected(expected) {}
  const char* what;
  std::string got;
  std::string expected;
};

void expectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(LanguageTables, german_counts_numbers_and_kept_texts) {
  const auto de = table("de", "CH");
  EXPECT_EQ(de->localeName(), "de");
  expectAll({
      {"import 0", de->shellRecentProjectsImport(0), "Projekte importieren"},
      {"import 1", de->shellRecentProjectsImport(1), "1 Projekt importieren"},
      {"import 2", de->shellRecentProjectsImport(2), "2 Projekte importieren"},
      {"notes 0, no zero form", de->chatNotes(0), "0 Notizen"},
      {"rolled back 1", de->commonRolledBackTurns(1), "1 Gesprächsrunde zurückgesetzt"},
      {"rolled back 1500, grouped", de->commonRolledBackTurns(1500), "1.500 Gesprächsrunden zurückgesetzt"},
      {"sessions 1500, plain", de->shellRecentProjectsSessions(1500), "1500 Sitzungen"},
      {"names sync", de->profileNamesSyncAfterConnect(1), "1 Projekt – Namen werden nach dem Verbinden synchronisiert"},
      {"unpin nothing", de->chatUnpin2(""), "„“ nicht mehr anheften?"},
      {"exit", de->commonExit(), "Beenden"},
      {"kill", de->commonKill(), "Beenden"},
      {"kept English", de->hiddenRevealIncomingTitle(), "Show hidden sessions?"},
      {"ok", de->commonOk(), "OK"},
      {"too long", de->sessionIdeaTooLongCharacters(4321, "4000"),
       "Diese Idee ist zu lang (4321 von 4000 Zeichen). Kürze sie oder starte eine Sitzung."},
      {"no addresses", de->reachableEndpointsSummary(0), "Keine externen Adressen"},
      {"joined after a name", de->shellDevice(), " (Dieses Gerät)"},
      {"joined before the recap", de->chatRecap(), "Zusammenfassung: "},
      {"error prefix", de->chatBadState(), "Bad state: "},
      {"definition join", de->chatText6("abc"), "abc — "},
  });
}

TEST(LanguageTables, dutch_counts_numbers_and_placements) {
  const auto nl = table("nl", "BE");
  EXPECT_EQ(nl->localeName(), "nl");
  expectAll({
      {"attachments 0", nl->chatAttachments(0), "0 bijlagen"},
      {"attachments 1", nl->chatAttachments(1), "1 bijlage"},
      {"attachments 4000, plain", nl->chatAttachments(4000), "4000 bijlagen"},
      {"rolled back 4000, grouped", nl->commonRolledBackTurns(4000), "4.000 beurten teruggedraaid"},
      {"tools 1, no one form", nl->chatTools(1), "1 tools"},
      {"steps 1, no one form", nl->chatSteps(1), "1 stappen"},
      {"no addresses", nl->reachableEndpointsSummary(0), "Geen externe adressen"},
      {"import 0", nl->shellRecentProjectsImport(0), "Projecten importeren"},
      {"names sync", nl->profileNamesSyncAfterConnect(2), "2 projecten — namen synchroniseren na verbinding"},
      {"fixed limit", nl->reachableEndpointsFull(8), "Je kunt maximaal 8 adressen opslaan."},
      {"too long", nl->sessionIdeaTooLongCharacters(4123, "4000"),
       "Dit idee is te lang (4123 van 4000 tekens). Kort het in of start een sessie."},
      {"object first", nl->commonRemoveComputerTitle("studio"), "studio verwijderen"},
      {"quoted name", nl->shellDeleteHost("studio"), "Host \"studio\" verwijderen?"},
      {"formal only here", nl->commonReSignedOutSign(), "U bent uitgelogd. Log in en probeer opnieuw."},
      {"joined after a name", nl->shellDevice().substr(0, 1), " "},
      {"error prefix", nl->chatBadState(), "Bad state: "},
  });
}

}  // namespace
}  // namespace vessa
