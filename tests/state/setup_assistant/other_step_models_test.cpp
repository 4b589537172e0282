/*
 * Checks the models of the remaining setup steps: keeping the app available, permissions,
 * connecting, and the closing summary. The first three run as parameterized tests over tables of
 * named cases, where each row holds the inputs followed by the expected output. The last builds a
 * list of checks, changes a few entries and reads the summary rows by position. Throughout, an
 * absent check is an input of its own: most models show it as checking, while the summary leaves
 * the status empty.
 */
#include "state/setup_assistant/other_step_models.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/english_texts.h"

namespace vessa {
namespace {

using Status = SetupCheckStatus;

// Ids come from the setup_check constants, which the summary test also uses to find its entries.
SetupCheck check(const char* id, Status status, std::optional<std::string> detail = std::nullopt) {
  return SetupCheck{id, status, std::move(detail)};
}

// Holds a whole expected model, so each field can be compared on its own and a mismatch points to
// the field at fault.
struct KeepAvailableCase {
  const char* name;
  std::optional<SetupCheck> loginItem;
  // No value means the setting has not been loaded yet, which is different from off.
  std::optional<bool> keepInMenuBar;
  KeepAvailableStepModel expected;
};

// Gives failure output the case name in place of a dump of the struct's bytes.
void PrintTo(const KeepAvailableCase& c, std::ostream* out) { *out << c.name; }

// These strings must stay above the table that copies them: objects at namespace scope in one file
// are initialized in the order they are defined.
const std::string kLoginLabel = "Start at login (recommended)";
const std::string kMenuLabel = "Stay in the menu bar (recommended)";
const std::string kKeepsRunning =
    "Vessa Link keeps running in the menu bar after you close its window. Quit it anytime from the menu bar icon.";

// Before anything is known, the two switches differ: the login one is off but usable, the menu bar
// one is on but disabled. After that they move independently. A failing login item drops its
// detail from the row, while a menu bar setting of false reads as a failure with a detail of its
// own and swaps the closing note.
const KeepAvailableCase kKeepAvailable[] = {
    {"nothing_known_yet", std::nullopt, std::nullopt,
     {{kLoginLabel, Status::checking, std::nullopt},
      {false, true, "Checking if Vessa Link starts at login"},
      {kMenuLabel, Status::checking, std::nullopt},
      {true, false, "Loading menu bar setting"},
      kKeepsRunning}},
    {"login_item_on_and_menu_bar_on", check(setup_check::loginItem, Status::pass), true,
     {{kLoginLabel, Status::pass, std::nullopt},
      {true, true, "Start at login is on. Select to turn off."},
      {kMenuLabel, Status::pass, std::nullopt},
      {true, true, "Stay in the menu bar is on. Select to turn off."},
      kKeepsRunning}},
    {"login_item_off_and_menu_bar_off", check(setup_check::loginItem, Status::fail, "Login item is not registered"),
     false,
     {{kLoginLabel, Status::fail, std::nullopt},
      {false, true, "Start at login is off. Select to turn on."},
      {kMenuLabel, Status::fail, "Closing the window quits Vessa Link and disconnects your devices."},
      {false, true, "Stay in the menu bar is off. Select to turn on."},
      "Turn this back on here or from Check Setup in the menu bar while Vessa Link is running."}},
    {"login_item_unsupported", check(setup_check::loginItem, Status::unsupported), true,
     {{kLoginLabel, Status::unsupported, "Not available on this system."},
      {false, false, "Start at login is unavailable on this system"},
      {kMenuLabel, Status::pass, std::nullopt},
      {true, true, "Stay in the menu bar is on. Select to turn off."},
      kKeepsRunning}},
};

class KeepAvailableStepModelTest : public ::testing::TestWithParam<KeepAvailableCase> {};

TEST_P(KeepAvailableStepModelTest, rows_switches_and_note_follow_the_login_item_and_the_setting) {
  const auto& c = GetParam();
  const auto model = keepAvailableStepModel(*test::english, c.loginItem, c.keepInMenuBar);
  EXPECT_EQ(model.loginItem, c.expected.loginItem);
  EXPECT_EQ(model.loginItemSwitch, c.expected.loginItemSwitch);
  EXPECT_EQ(model.menuBar, c.expected.menuBar);
  EXPECT_EQ(model.menuBarSwitch, c.expected.menuBarSwitch);
  // The note follows the menu bar setting alone: an unsupported login item with the setting on
  // keeps the usual note.
  EXPECT_EQ(model.note, c.expected.note);
}

INSTANTIATE_TEST_SUITE_P(Inputs, KeepAvailableStepModelTest, ::testing::ValuesIn(kKeepAvailable),
                         [](const auto& info) { return std::string(info.param.name); });

// Three checks and the relaunch flag go in; the fields from actions on are expected results.
struct PermissionsCase {
  const char* name;
  std::optional<SetupCheck> screen;
  std::optional<SetupCheck> accessibility;
  std::optional<SetupCheck> disk;
  bool offerRelaunch;
  // One entry for each row, in the order screen recording, accessibility, full disk access. An
  // empty entry means the row has no button.
  std::vector<std::optional<PermissionAction>> actions;
  std::optional<std::string> diskDetail;
  // A single note serves all three rows, so when several permissions fail one of them has to win.
  std::optional<std::string> note;
  bool relaunchCard;
};

void PrintTo(const PermissionsCase& c, std::ostream* out) { *out << c.name; }

// Shown for full disk access when its check is absent or unsupported. A failing check shows its
// own detail instead.
const std::string kViewFiles = "View files in Documents, Downloads, and more.";
const std::string kRelaunchNote = "After allowing Screen Recording, relaunch Vessa Link.";

// With all three failing, the note is the one for screen recording, although full disk access
// alone would bring its own. The detail of a failing disk check decides its button: the
// remote-users detail leads to the sharing settings and brings no note, and any other detail here
// leads to the full disk settings. Allowing a relaunch is not enough for the card: the two rows
// with nothing failing set the flag and still expect none.
const PermissionsCase kPermissions[] = {
    {"missing_checks_read_as_checking", std::nullopt, std::nullopt, std::nullopt, true,
     {std::nullopt, std::nullopt, std::nullopt}, kViewFiles, std::nullopt, false},
    {"this_desktop_unsupported", check(setup_check::screenRecording, Status::unsupported),
     check(setup_check::accessibility, Status::unsupported), check(setup_check::fullDiskAccess, Status::unsupported),
     true, {std::nullopt, std::nullopt, std::nullopt}, kViewFiles, std::nullopt, false},
    {"all_missing_for_the_local_user", check(setup_check::screenRecording, Status::fail),
     check(setup_check::accessibility, Status::fail),
     check(setup_check::fullDiskAccess, Status::fail, "Full disk access is off"), false,
     {PermissionAction::allowScreenRecording, PermissionAction::openAccessibilitySettings,
      PermissionAction::openFullDiskAccessSettings},
     "Full disk access is off", kRelaunchNote, false},
    {"full_disk_access_for_the_local_user_only", check(setup_check::screenRecording, Status::pass),
     check(setup_check::accessibility, Status::pass),
     check(setup_check::fullDiskAccess, Status::fail, "Full disk access is off"), true,
     {std::nullopt, std::nullopt, PermissionAction::openFullDiskAccessSettings}, "Full disk access is off",
     "After turning on Full Disk Access, quit and reopen Vessa Link when prompted.", true},
    {"full_disk_access_missing_for_remote_users", check(setup_check::screenRecording, Status::pass),
     check(setup_check::accessibility, Status::pass),
     check(setup_check::fullDiskAccess, Status::fail, kRemoteFullDiskAccessDetail), false,
     {std::nullopt, std::nullopt, PermissionAction::openSharingSettings}, kRemoteFullDiskAccessDetail, std::nullopt,
     false},
};

class PermissionsStepModelTest : public ::testing::TestWithParam<PermissionsCase> {};

TEST_P(PermissionsStepModelTest, actions_and_notes_follow_the_failing_permissions) {
  const auto& c = GetParam();
  const auto model = permissionsStepModel(*test::english, c.screen, c.accessibility, c.disk, c.offerRelaunch);
  // Asserted, not just expected, because rows[2] is read below and would be out of range in a
  // shorter list.
  ASSERT_EQ(model.rows.size(), 3U);
  std::vector<std::optional<PermissionAction>> actions;
  for (const auto& row : model.rows) actions.push_back(row.action);
  EXPECT_EQ(actions, c.actions);
  for (const auto& row : model.rows) {
    // A button must have a label; the exact words are checked in a test of their own.
    if (row.action) {
      EXPECT_FALSE(row.actionLabel.empty()) << row.row.label;
    }
    // In the table the screen check is absent only where the other two are as well, so here each
    // of the three rows must read as checking.
    if (!c.screen) {
      EXPECT_EQ(row.row.status, Status::checking) << row.row.label;
    }
  }
  EXPECT_EQ(model.rows[2].row.detail, c.diskDetail);
  EXPECT_EQ(model.note, c.note);
  EXPECT_EQ(model.relaunchCard, c.relaunchCard);
}

INSTANTIATE_TEST_SUITE_P(Checks, PermissionsStepModelTest, ::testing::ValuesIn(kPermissions),
                         [](const auto& info) { return std::string(info.param.name); });

// The disk check carries the remote-users detail, so the third label is the sharing one; the other
// two do not depend on a detail.
TEST(PermissionsStepModel, the_action_labels_say_what_they_open) {
  const auto model = permissionsStepModel(
      *test::english, check(setup_check::screenRecording, Status::fail), check(setup_check::accessibility, Status::fail),
      check(setup_check::fullDiskAccess, Status::fail, kRemoteFullDiskAccessDetail), false);
  EXPECT_EQ(model.rows[0].actionLabel, "Allow");
  EXPECT_EQ(model.rows[1].actionLabel, "Open Settings");
  EXPECT_EQ(model.rows[2].actionLabel, "Open Sharing Settings");
}

// The last four fields are expectations; installing and attempted describe the automatic tmux
// install.
struct ConnectCase {
  const char* name;
  std::optional<SetupCheck> remoteLogin;
  std::optional<SetupCheck> tmux;
  bool installing;
  bool attempted;
  bool spinner;
  bool installButton;
  bool hint;
  std::optional<std::string> tmuxDetail;
};

void PrintTo(const ConnectCase& c, std::ostream* out) { *out << c.name; }

// Defined above the table because its rows copy it while they are initialized.
const std::string kInstallsBundled = "Vessa Link installs its bundled tmux automatically.";

// The failing tmux rows walk through the automatic install: before it neither spinner nor button,
// during it the spinner, after it the button. In the last row the attempt is over too, but tmux
// passes, so no button shows and the ready text appears. The hint there comes from the failing
// remote login alone.
const ConnectCase kConnect[] = {
    {"nothing_checked_yet", std::nullopt, std::nullopt, false, false, false, false, false, std::nullopt},
    {"tmux_failing_before_the_automatic_install", check(setup_check::remoteLogin, Status::pass),
     check(setup_check::tmux, Status::fail, kInstallsBundled), false, false, false, false, false, kInstallsBundled},
    {"tmux_failing_while_installing", check(setup_check::remoteLogin, Status::pass),
     check(setup_check::tmux, Status::fail, kInstallsBundled), true, true, true, false, false, kInstallsBundled},
    {"tmux_failing_after_the_automatic_install", check(setup_check::remoteLogin, Status::pass),
     check(setup_check::tmux, Status::fail, kInstallsBundled), false, true, false, true, false, kInstallsBundled},
    {"ssh_failing", check(setup_check::remoteLogin, Status::fail, "Port 22 is closed"),
     check(setup_check::tmux, Status::pass), false, true, false, false, true,
     "Ready — sessions stay alive across disconnects and restarts."},
};

class ConnectStepModelTest : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectStepModelTest, the_tmux_install_and_the_remote_login_hint_show_when_they_help) {
  const auto& c = GetParam();
  const auto model = connectStepModel(*test::english, c.remoteLogin, c.tmux, c.installing, c.attempted);
  EXPECT_EQ(model.installSpinner, c.spinner);
  EXPECT_EQ(model.installButton, c.installButton);
  EXPECT_EQ(model.remoteLoginHint, c.hint);
  EXPECT_EQ(model.tmux.detail, c.tmuxDetail);
  EXPECT_EQ(model.tmux.label, "tmux");
  // Works out the expected status from the input, as the table has no column for it: an absent
  // check must read as checking.
  const Status ssh = c.remoteLogin ? c.remoteLogin->status : Status::checking;
  EXPECT_EQ(model.ssh.status, ssh);
  // A pass gets the ready text in place of its own detail. A failure keeps what the check said,
  // such as "Port 22 is closed", and an absent check has none.
  EXPECT_EQ(model.ssh.detail, ssh == Status::pass  ? std::optional<std::string>("Ready — you can connect to this computer.")
                              : c.remoteLogin ? c.remoteLogin->detail
                                              : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Checks, ConnectStepModelTest, ::testing::ValuesIn(kConnect),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DoneStepRows, eight_rows_in_order_and_a_missing_check_has_no_status_nor_detail) {
  // Starts from the full initial list, so each entry not touched below keeps its initial status.
  std::vector<SetupCheck> checks = initialSetupChecks();
  // Takes the entry out altogether, which is not the same as leaving it in its initial state.
  std::erase_if(checks, [](const SetupCheck& c) { return c.id == setup_check::menuBarPresence; });
  // Iterates by reference so that the assignments replace entries in the list and not in a copy.
  for (auto& c : checks) {
    if (c.id == setup_check::tmux) c = check(setup_check::tmux, Status::fail, kInstallsBundled);
    if (c.id == setup_check::signedIn) c = check(setup_check::signedIn, Status::pass);
  }
  const auto rows = doneStepRows(*test::english, checks);
  std::vector<std::string> labels;
  for (const auto& row : rows) labels.push_back(row.label);
  // Still eight labels after one check was removed: the rows follow a fixed order and do not
  // simply mirror the list passed in.
  EXPECT_EQ(labels, (std::vector<std::string>{"Signed in", "Start at login", "Stay in the menu bar", "SSH service",
                                              "tmux", "Screen Recording", "Accessibility", "Full Disk Access"}));
  EXPECT_EQ(rows[0], (DoneStepRow{"Signed in", Status::pass, std::nullopt}));
  // The removed check keeps its row and label but has no status, where the step models above would
  // say checking.
  EXPECT_EQ(rows[2], (DoneStepRow{"Stay in the menu bar", std::nullopt, std::nullopt}));
  // The summary passes a failure's detail through unchanged.
  EXPECT_EQ(rows[4], (DoneStepRow{"tmux", Status::fail, kInstallsBundled}));
  // The SSH check was left as it came from initialSetupChecks(), so an entry that is present but
  // unfinished reads as checking, unlike the removed one.
  EXPECT_EQ(rows[3].status, Status::checking);
}

}  // namespace
}  // namespace vessa
