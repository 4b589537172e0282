/*
 * Checks the models behind four setup steps: secure storage, start at login, remote login and
 * tmux. Each model function turns an optional check result, plus some flags or a command, into row
 * text, button or switch states and hints. The tests are tables of inputs and expected output,
 * compared with the English texts. An absent check stands for a result that is not known yet, and
 * it offers no repair button in any of the steps that have one.
 */
#include "state/setup_assistant/check_step_models.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/english_texts.h"

namespace vessa {
namespace {

using Status = SetupCheckStatus;
using test::english;

// Leaving out the detail gives a check without one, which the models treat differently from a
// check whose detail they recognize.
SetupCheck check(const char* id, Status status, std::optional<std::string> detail = std::nullopt) {
  return SetupCheck{id, status, std::move(detail)};
}

// The advice is chosen by the text of the failure detail, so the strings in this table have to
// match those the model compares with, letter for letter.
TEST(SecureStorageStep, advises_by_the_failure_and_offers_the_keyring_manager_where_it_helps) {
  struct Case {
    std::optional<SetupCheck> check;
    std::optional<std::string> rowDetail;
    const char* adviceStart;  // none: no advice, no buttons
    bool openKeyring;
  };
  // Only the locked keyring and the missing default collection offer the keyring manager. A
  // failure without a detail still gets general advice and the set-up button. A passing check has
  // its own detail replaced by the ready text.
  const Case cases[] = {
      {check("secureStorage", Status::fail, "Desktop keyring is locked"), "Desktop keyring is locked",
       "Can't access your desktop keyring", true},
      {check("secureStorage", Status::fail, "Default keyring collection is missing"),
       "Default keyring collection is missing", "Your desktop keyring has no default collection yet", true},
      {check("secureStorage", Status::fail, "Secure storage is unavailable"), "Secure storage is unavailable",
       "Secure storage is unavailable. Repair or update", false},
      {check("secureStorage", Status::fail, "No desktop keyring service is running"),
       "No desktop keyring service is running", "No desktop keyring service is running, so", false},
      {check("secureStorage", Status::fail, "Secure storage verification failed"), "Secure storage verification failed",
       "Vessa Link could not verify", false},
      {check("secureStorage", Status::fail), std::nullopt, "Set up secure storage to create or unlock", false},
      // The file fallback passes with a detail of its own; the ready text shows.
      {check("secureStorage", Status::pass, "Using the file fallback"),
       "Ready — keys are stored in your desktop keyring.", nullptr, false},
      {std::nullopt, std::nullopt, nullptr, false},
  };
  for (const auto& c : cases) {
    const auto model = secureStorageStepModel(c.check, *english);
    const std::string name = c.check ? c.check->detail.value_or("(no detail)") : "missing check";
    EXPECT_EQ(model.title, "Store your keys securely");
    EXPECT_EQ(model.row.label, "Secure storage");
    // No check at all reads as checking, so the row has a status even before the first result.
    EXPECT_EQ(model.row.status, c.check ? c.check->status : Status::checking) << name;
    EXPECT_EQ(model.row.detail, c.rowDetail) << name;
    // Advice and the set-up button come together or not at all, so one field of the table drives
    // both.
    EXPECT_EQ(model.showsSetUp, c.adviceStart != nullptr) << name;
    if (c.adviceStart) {
      ASSERT_TRUE(model.advice) << name;
      // rfind with position 0 can match only at the very start, so this tests a prefix and leaves
      // the rest of the sentence free.
      EXPECT_EQ(model.advice->rfind(c.adviceStart, 0), 0u) << *model.advice;
      EXPECT_EQ(model.setUpLabel, "Set up secure storage");
    } else {
      EXPECT_FALSE(model.advice) << name;
    }
    EXPECT_EQ(model.showsOpenKeyring, c.openKeyring) << name;
    // The label is compared only where the button shows.
    if (c.openKeyring) EXPECT_EQ(model.openKeyringLabel, "Open Passwords and Keys");
  }
}

TEST(AutostartStep, the_switch_follows_the_check) {
  struct Case {
    std::optional<SetupCheck> check;
    bool on;
    bool enabled;
    const char* tooltip;
    std::optional<std::string> detail;
  };
  // The switch is on for a pass alone. It stays usable while the check is absent, running or
  // failing, and is disabled only when the system does not support autostart. A failure keeps its
  // own detail in the row, and the unsupported case gets a fixed one.
  const Case cases[] = {
      {std::nullopt, false, true, "Checking if Vessa Link starts at login", std::nullopt},
      {check("autostart", Status::checking), false, true, "Checking if Vessa Link starts at login", std::nullopt},
      {check("autostart", Status::pass), true, true, "Start at login is on. Select to turn off.", std::nullopt},
      {check("autostart", Status::fail, "Autostart must launch /usr/bin/vessalink"), false, true,
       "Start at login is off. Select to turn on.", "Autostart must launch /usr/bin/vessalink"},
      {check("autostart", Status::unsupported), false, false, "Start at login is unavailable on this system",
       "Not available on this system."},
  };
  for (const auto& c : cases) {
    const auto model = autostartStepModel(c.check, *english);
    EXPECT_EQ(model.switchOn, c.on) << c.tooltip;
    EXPECT_EQ(model.switchEnabled, c.enabled) << c.tooltip;
    EXPECT_EQ(model.switchTooltip, c.tooltip);
    EXPECT_EQ(model.row.detail, c.detail) << c.tooltip;
    EXPECT_EQ(model.row.label, "Start at login (recommended)");
  }
  // The footnote names the file that is written and is there even without a check result.
  EXPECT_EQ(autostartStepModel(std::nullopt, *english).footnote,
            "Adds ~/.config/autostart/com.vessalink.VessaLink.desktop, which starts Vessa Link hidden in the "
            "background.");
}

TEST(RemoteLoginStep, explains_the_failure_and_cannot_be_pressed_twice) {
  struct Case {
    const char* name;
    std::optional<SetupCheck> check;
    bool busy;
    std::optional<std::string> detail;
    const char* button;  // none: no button
    bool enabled;
  };
  // The failure's own detail is replaced by one fixed sentence, with or without a detail in the
  // check. Busy keeps the button but changes its label and disables it. The unsupported case drops
  // the detail it was given and shows no button.
  const Case cases[] = {
      {"missing", std::nullopt, false, std::nullopt, nullptr, false},
      {"passing", check("remoteLogin", Status::pass), false, "Ready — you can connect to this computer.", nullptr, false},
      {"failing", check("remoteLogin", Status::fail, "SSH server is unavailable. Enable SSH in Host setup."), false,
       "The SSH server isn't reachable on this computer.", "Enable SSH", true},
      {"failing, setting up", check("remoteLogin", Status::fail), true,
       "The SSH server isn't reachable on this computer.", "Setting up SSH…", false},
      {"unsupported", check("remoteLogin", Status::unsupported, "whatever"), false, std::nullopt, nullptr, false},
  };
  for (const auto& c : cases) {
    const auto model = remoteLoginStepModel(c.check, c.busy, *english);
    EXPECT_EQ(model.row.detail, c.detail) << c.name;
    EXPECT_EQ(model.showsEnable, c.button != nullptr) << c.name;
    // Label, enabled state and explanation are compared only for rows that have a button.
    if (!c.button) continue;
    EXPECT_EQ(model.enableLabel, c.button) << c.name;
    EXPECT_EQ(model.enableEnabled, c.enabled) << c.name;
    EXPECT_EQ(model.explanation,
              "Enable SSH to allow secure connections to this computer. The system may ask for administrator "
              "authorization.");
  }
}

// The install button needs a failing check, an attempt already made and no install under way. In
// the table, progress and the button are never both on.
TEST(TmuxStep, offers_the_install_only_after_the_automatic_attempt_and_the_package_as_a_hint) {
  const auto missing = check("tmux", Status::fail, "Vessa Link installs its bundled tmux automatically.");
  struct Case {
    const char* name;
    std::optional<SetupCheck> check;
    bool installing;
    bool attempted;
    std::optional<std::string> command;
    bool progress;
    bool install;
    const char* hint;  // none: no hint
  };
  // The hint shows for each failing row, even during the install, and its wording depends on
  // whether a package command is known. With a command it speaks of installing that package
  // instead; without one it points to the package manager in general. Once tmux passes, the
  // attempt and the command no longer matter.
  const Case cases[] = {
      {"before the attempt", missing, false, false, "sudo apt install tmux", false, false,
       "You can also install your distribution's package instead."},
      {"installing", missing, true, true, "sudo apt install tmux", true, false,
       "You can also install your distribution's package instead."},
      {"after the attempt", missing, false, true, "sudo dnf install tmux", false, true,
       "You can also install your distribution's package instead."},
      {"unknown distribution", missing, false, true, std::nullopt, false, true,
       "You can also install tmux with your distribution's package manager."},
      {"installed", check("tmux", Status::pass), false, true, "sudo apt install tmux", false, false, nullptr},
      {"missing check", std::nullopt, false, true, "sudo apt install tmux", false, false, nullptr},
  };
  for (const auto& c : cases) {
    const auto model = tmuxStepModel(c.check, c.installing, c.attempted, c.command, *english);
    EXPECT_EQ(model.row.label, "tmux");
    EXPECT_EQ(model.showsProgress, c.progress) << c.name;
    EXPECT_EQ(model.showsInstall, c.install) << c.name;
    EXPECT_EQ(model.showsHint, c.hint != nullptr) << c.name;
    // Rows without a hint leave the hint text and the command unchecked, so a passing check may
    // come with any command.
    if (c.hint) {
      EXPECT_EQ(model.hint, c.hint) << c.name;
      EXPECT_EQ(model.command, c.command) << c.name;
    }
  }
  EXPECT_EQ(tmuxStepModel(check("tmux", Status::pass), false, false, std::nullopt, *english).row.detail,
            "Ready — sessions stay alive across disconnects and restarts.");
  // A failing check keeps its own detail, while the pass above gets the ready text although it
  // brought none.
  EXPECT_EQ(tmuxStepModel(missing, false, false, std::nullopt, *english).row.detail, missing.detail);
}

}  // namespace
}  // namespace vessa
