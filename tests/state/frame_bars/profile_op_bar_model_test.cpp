/*
 * Checks the list of buttons that profileOpBar builds from one ProfileOpBarInputs value. Small
 * builders make the navigation, sign-in form and host draft for a case, and shown flattens the
 * result to strings, so one comparison covers order, presence, enabled state and tooltip. Two
 * tables cover the signed-out and signed-in bars; a last test looks at labels, icons and styles,
 * which shown leaves out.
 */
#include "state/frame_bars/profile_op_bar_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// Each button as its key, "(off)" when it has no action, and its tooltip.
std::vector<std::string> shown(const std::vector<ProfileOpButton>& buttons) {
  std::vector<std::string> out;
  for (const auto& button : buttons) {
    // A tooltip is appended whenever it is set, so an expected string without a colon also demands
    // that there is none. A disabled button with no tooltip gives "profile-send-code (off)"; an
    // enabled one with a tooltip gives "device-menu: Open device actions".
    out.push_back(button.key + (button.enabled ? "" : " (off)") + (button.tooltip ? ": " + *button.tooltip : ""));
  }
  return out;
}

AuthFormState form(AuthStep step, std::string email, std::string code = "", std::string password = "",
                   bool loading = false) {
  AuthFormState state;
  state.step = step;
  state.email = std::move(email);
  state.code = std::move(code);
  state.password = std::move(password);
  state.isLoading = loading;
  return state;
}

// A stored host's draft; without an address it cannot be saved yet.
HostDraft storedDraft(bool canSave) {
  // Just the address depends on canSave, so a change in the Save button between the two drafts
  // comes from the address alone.
  return HostDraft{.id = "box", .name = "box", .address = canSave ? "10.0.0.5" : "", .port = "22", .username = "ana"};
}

// With profileOpen false the section is still filled in but no navigation item is active. The
// tables rely on that difference: the back button is expected just when the profile is open.
ShellNavState nav(std::string section, bool profileOpen = true) {
  return {.activeNavItemKind = profileOpen ? std::optional<std::string>("profile") : std::nullopt,
          .profileSection = std::move(section)};
}

TEST(ProfileOpBarModel, signed_out_the_bar_shows_the_sign_in_buttons_of_the_forms_step_and_no_device_button) {
  struct Case {
    const char* name;
    ShellNavState nav;
    AuthFormState form;
    bool reviewer;
    std::vector<std::string> buttons;
  };
  using enum AuthStep;
  // The form's step picks the buttons and its contents decide whether they act: enterCode with
  // "123456" enables profile-verify, an empty code turns it off, and loading turns off both it and
  // the way back. At the enterEmail step the reviewer flag swaps profile-send-code for
  // profile-sign-in, which is expected off while no password is entered.
  const Case cases[] = {
      {"no address yet, profile not open", nav("devices", false), form(enterEmail, ""), false,
       {"profile-send-code (off)"}},
      {"an address", nav("devices"), form(enterEmail, "me@example.com"), false,
       {"profile-back-to-agents", "profile-send-code"}},
      {"the password address", nav("account", false), form(enterEmail, "review@example.com"), true,
       {"profile-sign-in (off)"}},
      {"a code entered", nav("account", false), form(enterCode, "me@example.com", "123456"), false,
       {"profile-sign-in-back", "profile-verify"}},
      {"no code yet", nav("account", false), form(enterCode, "me@example.com"), false,
       {"profile-sign-in-back", "profile-verify (off)"}},
      {"verifying", nav("account", false), form(enterCode, "me@example.com", "123456", "", true), false,
       {"profile-sign-in-back (off)", "profile-verify (off)"}},
      {"a password entered", nav("account", false), form(enterPassword, "review@example.com", "", "secret"), true,
       {"profile-sign-in-back", "profile-sign-in"}},
      {"the about section keeps its own", nav("about"), form(enterEmail, "me@example.com"), false,
       {"profile-back-to-agents"}},
      {"sessions count as the account", nav("sessions", false), form(enterEmail, "me@example.com"), false,
       {"profile-send-code"}},
  };
  for (const auto& c : cases) {
    // A draft that could be saved is passed in every case, yet no host-draft button is expected:
    // being signed out outranks it.
    const ProfileOpBarInputs inputs{.nav = c.nav, .signedOut = true, .form = c.form, .reviewerEmail = c.reviewer,
                                    .hostDraft = storedDraft(true)};
    EXPECT_EQ(shown(profileOpBar(*test::english, inputs)), c.buttons) << c.name;
  }
}

TEST(ProfileOpBarModel, signed_in_the_bar_shows_the_account_device_or_host_draft_buttons_of_the_section) {
  AccountHost studio;
  studio.id = "inst-studio";
  studio.name = "Studio";
  struct Case {
    const char* name;
    std::string section;
    std::optional<std::string> expanded;
    std::optional<HostDraft> draft;
    std::vector<std::string> buttons;
  };
  // In the devices section a draft takes the place of the device menu, even while inst-studio is
  // expanded; in the account section a draft changes nothing. A draft from newHost gets no delete
  // button, unlike a stored one. An expanded id that is not among the devices, such as inst-gone,
  // falls back to the general tooltip.
  const Case cases[] = {
      {"account", "account", std::nullopt, std::nullopt,
       {"profile-back-to-agents", "account-menu: Sign out or delete your account"}},
      {"devices, none expanded", "devices", std::nullopt, std::nullopt,
       {"profile-back-to-agents", "device-menu: Open device actions"}},
      {"devices, one expanded", "devices", "inst-studio", std::nullopt,
       {"profile-back-to-agents", "device-menu: Open actions for Studio"}},
      {"devices, an unknown one expanded", "devices", "inst-gone", std::nullopt,
       {"profile-back-to-agents", "device-menu: Open device actions"}},
      {"editing a host that cannot be saved yet", "devices", "inst-studio", storedDraft(false),
       {"profile-back-to-agents", "host-draft-delete", "host-draft-cancel", "host-draft-save (off)"}},
      {"editing a host that can be saved", "devices", std::nullopt, storedDraft(true),
       {"profile-back-to-agents", "host-draft-delete", "host-draft-cancel", "host-draft-save"}},
      {"adding a host, nothing typed yet", "devices", std::nullopt, HostDraft::newHost("f47ac10b"),
       {"profile-back-to-agents", "host-draft-cancel", "host-draft-save (off)"}},
      {"adding a host that can be saved", "devices", std::nullopt,
       HostDraft::newHost("f47ac10b").copyWith({.address = "10.0.0.9", .username = "ana"}),
       {"profile-back-to-agents", "host-draft-cancel", "host-draft-save"}},
      {"a draft outside the devices section", "account", std::nullopt, storedDraft(true),
       {"profile-back-to-agents", "account-menu: Sign out or delete your account"}},
      {"appearance", "appearance", std::nullopt, std::nullopt, {"profile-back-to-agents"}},
  };
  for (const auto& c : cases) {
    const ProfileOpBarInputs inputs{.nav = nav(c.section), .signedOut = false, .userSignedIn = true,
                                    .hostDraft = c.draft, .devices = {studio}, .expandedDeviceId = c.expanded};
    EXPECT_EQ(shown(profileOpBar(*test::english, inputs)), c.buttons) << c.name;
  }
}

TEST(ProfileOpBarModel, the_buttons_carry_the_catalogue_texts_and_styles) {
  const ProfileOpBarInputs inputs{.nav = nav("devices"), .signedOut = false, .userSignedIn = true,
                                  .hostDraft = storedDraft(true)};
  const auto buttons = profileOpBar(*test::english, inputs);
  // Stops the test before the indexing below if a button is missing. A stored draft gives back,
  // delete, cancel and save, in that order.
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_EQ(buttons[0].label, "Back to Agents");
  EXPECT_EQ(buttons[0].icon, KitIcon::arrowBack);
  EXPECT_EQ(buttons[1].label, "Delete");
  EXPECT_EQ(buttons[1].style, ActionStyle::destructive);
  EXPECT_EQ(buttons[1].icon, KitIcon::deleteOutline);
  EXPECT_EQ(buttons[2].label, "Cancel");
  EXPECT_EQ(buttons[3].label, "Save");
  EXPECT_EQ(buttons[3].style, ActionStyle::primary);
}

}  // namespace
}  // namespace vessa
