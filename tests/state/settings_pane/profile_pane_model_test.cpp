/*
 * Checks which section cards the profile pane lists, which of them is selected, and what the
 * detail side shows for a section id. The card test flattens each card to one string, so a table
 * row can state a whole list and a failure prints readable text. The detail view is asked for
 * separately, from the sign-in state and the id alone. Its fallbacks differ from the card
 * selection: an id without a card selects nothing, yet the detail side still has a view to show.
 */
#include "state/settings_pane/profile_pane_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// The id is what the retired and logged-out lists are matched against. The name follows from it,
// so "a" becomes "Device a".
AccountHost device(std::string id) {
  AccountHost host;
  host.id = std::move(id);
  host.name = "Device " + host.id;
  return host;
}

// Each card as "id: subtitle", with " (selected)" for the selected one.
std::vector<std::string> shown(const std::vector<SectionCardModel>& cards) {
  std::vector<std::string> out;
  for (const auto& card : cards) out.push_back(card.section.id + ": " + card.section.subtitle + (card.selected ? " (selected)" : ""));
  return out;
}

TEST(ProfilePaneModel, lists_the_sections_of_this_device_always_and_those_of_the_account_once_signed_in) {
  const std::vector<AccountHost> three = {device("a"), device("b"), device("c")};
  struct Case {
    const char* name;
    ProfilePaneInputs inputs;
    std::vector<std::string> cards;
  };
  // What stays besides the account card when signed out; devices and sessions are not among them.
  const std::vector<std::string> own = {"appearance: Theme and color", "keyboard: Input languages and keyboard feedback",
                                         "about: Legal, support, and licenses"};
  // The signed-in list around a devices card that reads `devices`.
  const auto signedIn = [](std::string account, std::string devices, std::string sessions = "sessions: Hidden sessions and cleanup") {
    // The sessions text has a default because a single row selects that card. A selected card
    // carries its mark inside the string passed in.
    return std::vector<std::string>{std::move(account), std::move(devices), "appearance: Theme and color",
                                    "keyboard: Input languages and keyboard feedback", std::move(sessions),
                                    "about: Legal, support, and licenses"};
  };
  // Puts the account card in front of the cards in own, none of them selected. The capture by
  // reference holds because the lambda is called only within this test.
  const auto signedOut = [&](std::string account) {
    std::vector<std::string> cards = {std::move(account)};
    cards.insert(cards.end(), own.begin(), own.end());
    return cards;
  };
  // The devices subtitle counts the hosts left after retired and logged-out ids are taken off: of
  // a, b and c, with a logged out and c retired, 1 is left and the text turns singular. With none
  // left it falls back to the text without a number, the same as while loading. A retired id that
  // matches no host takes nothing off, so one device with "z" retired still counts 1.
  const std::vector<Case> cases = {
      {"signed out with devices recorded", {.signedIn = false, .section = "devices", .devices = three},
       signedOut("account: Sign in and sync")},
      {"signed out on the account", {.signedIn = false, .section = "account"},
       signedOut("account: Sign in and sync (selected)")},
      {"signed out on the sessions", {.signedIn = false, .section = "sessions"}, signedOut("account: Sign in and sync")},
      {"signed out on the appearance", {.signedIn = false, .section = "appearance"},
       {"account: Sign in and sync", "appearance: Theme and color (selected)",
        "keyboard: Input languages and keyboard feedback", "about: Legal, support, and licenses"}},
      {"devices still loading", {.signedIn = true, .section = "devices"},
       signedIn("account: Sign in and sync", "devices: Signed-in devices (selected)")},
      {"three devices", {.signedIn = true, .section = "account", .devices = three},
       signedIn("account: Sign in and sync (selected)", "devices: 3 signed-in devices")},
      {"one of three retired this run", {.signedIn = true, .section = "devices", .devices = three, .retiredIds = {"b"}},
       signedIn("account: Sign in and sync", "devices: 2 signed-in devices (selected)")},
      {"one retired and one signed out",
       {.signedIn = true, .section = "devices", .devices = three, .loggedOutIds = {"a"}, .retiredIds = {"c"}},
       signedIn("account: Sign in and sync", "devices: 1 signed-in device (selected)")},
      {"all retired", {.signedIn = true, .section = "devices", .devices = three, .retiredIds = {"a", "b", "c"}},
       signedIn("account: Sign in and sync", "devices: Signed-in devices (selected)")},
      {"a removed id the account does not have", {.signedIn = true, .devices = {device("a")}, .retiredIds = {"z"}},
       signedIn("account: Sign in and sync", "devices: 1 signed-in device")},
      {"the sessions selected", {.signedIn = true, .section = "sessions"},
       signedIn("account: Sign in and sync", "devices: Signed-in devices",
                "sessions: Hidden sessions and cleanup (selected)")},
      {"an unknown section selects none", {.signedIn = true, .section = "unknown"},
       signedIn("account: Sign in and sync", "devices: Signed-in devices")},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(profilePaneCards(*test::english, c.inputs)), c.cards) << c.name;
}

TEST(ProfilePaneModel, the_detail_side_shows_a_section_of_its_own_else_the_account_signed_out_and_the_devices_signed_in) {
  struct Case {
    bool signedIn;
    std::string section;
    ProfileDetailView view;
  };
  using enum ProfileDetailView;
  // Signed out, "devices" falls back to the account, while "sessions" keeps its own view although
  // it has no card then. Empty and unknown ids behave alike: the account when signed out, the
  // devices when signed in.
  const std::vector<Case> cases = {
      {false, "devices", account},      {false, "account", account},  {false, "", account},
      {false, "unknown", account},      {true, "account", account},   {true, "devices", devices},
      {true, "", devices},              {true, "unknown", devices},   {true, "appearance", appearance},
      {false, "appearance", appearance}, {false, "keyboard", keyboard}, {false, "about", about},
      {false, "sessions", sessions},    {true, "sessions", sessions},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(profileDetailView(c.signedIn, c.section), c.view) << c.signedIn << " \"" << c.section << '"';
  }
}

TEST(ProfilePaneModel, every_section_but_the_devices_ends_a_host_edit_and_an_unknown_id_finds_the_account) {
  EXPECT_FALSE(sectionTapEndsHostEdit("devices"));
  EXPECT_TRUE(sectionTapEndsHostEdit("account"));
  EXPECT_TRUE(sectionTapEndsHostEdit("appearance"));
  // This lookup takes no sign-in state and lands on the account for an unknown id, where
  // profileDetailView picks the devices once signed in.
  EXPECT_EQ(profileSectionFor(*test::english, "no such section").id, "account");
  EXPECT_EQ(profileSectionFor(*test::english, "devices").title, "Devices");
}

}  // namespace
}  // namespace vessa
