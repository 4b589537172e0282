/*
 * Runs the Mac restart and the FileVault unlock end to end against local servers: an sshd login
 * with a stub sudo for the restart, and a password server for the pre-boot unlock. The dialog is
 * scripted, so a test presses, lets the loop go idle, looks at the state while the question is
 * open, answers, and then waits for the run to finish. Hooks record warnings, confirmations,
 * retries and busy flags in the fixture. Files written by the stub show what arrived on the other
 * side.
 */
#include "state/virtual_display/display_mac_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "domain/devices/account_device_record.h"
#include "l10n/app_locale.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/account_machine_connector.h"
#include "services/connection/preboot_unlock.h"
#include "support/log_capture.h"
#include "support/password_ssh_server.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

constexpr char kHostId[] = "mac-1";
constexpr char kPrebootUser[] = "preboot-user";
// Quotes, markup and a blank, and a tail rare enough to search any output for.
const std::string kPassword = "Mq4 'pw\" &<mark> 83z";

// A file that does not exist gives an empty string, as the failed stream copies nothing. A caller
// that searches the result for something unwanted needs a separate check that there was any text
// at all.
std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Takes the future by value so that the coroutine's frame owns it while the dialog is open; a
// reference could outlive the temporary it was made from.
Task<std::optional<std::string>> answerOf(Future<std::optional<std::string>> answer) { co_return co_await answer; }

// The password dialog as the user answers it: each question waits until the
// test gives the answer.
struct ScriptedDialog {
  std::vector<MacPasswordPrompt> asked;
  std::vector<Completer<std::optional<std::string>>> open;

  // The lambda holds a pointer to this object, so the dialog must stay where it is while any
  // actions keep the callback. Assigning a fresh value to it, as one test does, is fine because
  // the address stays the same.
  std::function<Task<std::optional<std::string>>(MacPasswordPrompt)> callback() {
    return [this](MacPasswordPrompt prompt) {
      asked.push_back(std::move(prompt));
      open.emplace_back();
      return answerOf(open.back().future());
    };
  }
  void answer(std::optional<std::string> text) { open.back().complete(std::move(text)); }
};

// The account's device row of a Mac as the downlink sync stores it.
AccountHost accountHost(std::string id, std::string platform, const Json& setupState) {
  AccountDeviceRecord row;
  row.installationId = std::move(id);
  row.name = "Studio";
  row.platform = std::move(platform);
  row.canHost = true;
  row.sshUsername = "anna";
  row.sshPort = 22;
  row.setupState = setupState.dump();
  return AccountHost::fromDevice(row, {"127.0.0.1"}, nullptr, std::nullopt);
}

// A Mac account host whose login is the sshd fixture, with a stub sudo that
// records the length of its standard input and the process list and exits
// with the status in "sudo-status"; its pre-boot service is a second
// loopback server with its own host key and a password user.
class DisplayMacActionsTest : public test::SshdSessionTest {
 protected:
  void SetUp() override {
    SshdSessionTest::SetUp();
    // A skip inside the base only leaves the base's SetUp, so it has to be checked here, or the
    // rest would run without the sshd fixture.
    if (IsSkipped()) return;
    preboot_ = std::make_unique<test::PasswordSshServer>(kPrebootUser, kPassword,
                                                         test::PasswordSshServer::Method::password);
    hosts_ = {macHost()};
    setSudoStatus(0);
    const auto folder = dir_.path().string();
    const auto sudo = dir_ / "sudo";
    // wc reads standard input to its end, so the number covers all bytes the restart sent, and tr
    // strips the blanks that some versions of wc add. Lengths are appended, one line for each run,
    // while ps.txt is overwritten. The stream is a temporary that closes at the end of this
    // statement, so the script is complete on disk before it is made executable.
    std::ofstream(sudo) << "#!/bin/bash\n"
                           "n=$(wc -c | tr -d ' ')\n"
                           "printf '%s\\n' \"$n\" >>'" << folder << "/sudo-input-lengths'\n"
                           "ps -ww -eo args >'" << folder << "/ps.txt'\n"
                           "exit \"$(cat '" << folder << "/sudo-status')\"\n";
    std::filesystem::permissions(sudo, std::filesystem::perms::owner_all);

    AccountMachineConnectorInputs inputs;
    inputs.machineId = kHostId;
    inputs.channel = std::make_shared<ChannelNotifier>(ConnectionChannel::lan);
    // The account's unlock target of this host, as the registry derives it.
    inputs.prebootUnlockTarget = [this]() -> std::optional<Json> {
      // The list is read anew on each call, so a test may swap the hosts after SetUp. The support
      // check has to come before the fields below, which dereference the host key and the setup
      // state.
      for (const auto& host : hosts_) {
        if (host.id != kHostId || !supportsFileVaultSshUnlock(host)) continue;
        return Json{{"lan_ips", host.lanIps},
                    {"host_key_md5", *prebootSshHostKeyFor(host)},
                    {"host_key_sha256", host.setupState->value("ssh_host_key_sha256", "")},
                    {"name", ""},
                    {"ssh_port", preboot_->port()},
                    {"ssh_username", kPrebootUser}};
      }
      return std::nullopt;
    };
    inputs.prebootUnlock = [](PrebootUnlockRequest request, std::string password) {
      return unlockFileVaultOverSsh(std::move(request), std::move(password));
    };
    connector_ = std::make_shared<AccountMachineConnector>(std::move(inputs));
  }

  Json macSetupState() const {
    return Json{{"remote_login", true},
                {"login_item", true},
                {"ssh_host_key_md5", preboot_->hostKeyMd5()},
                {"ssh_host_key_sha256", preboot_->hostKeySha256()}};
  }
  AccountHost macHost() const { return accountHost(kHostId, "macos", macSetupState()); }

  void setSudoStatus(int status) { std::ofstream(dir_ / "sudo-status") << status << "\n"; }
  std::vector<std::size_t> sudoInputLengths() const {
    std::vector<std::size_t> lengths;
    std::istringstream lines(readText(dir_ / "sudo-input-lengths"));
    for (std::size_t length = 0; lines >> length;) lengths.push_back(length);
    return lengths;
  }

  std::unique_ptr<DisplayMacActions> makeActions() {
    DisplayMacActionsDeps deps;
    deps.hostId = kHostId;
    deps.texts = texts_;
    // This hook and the next three read the fixture when they are called, so a change to the
    // handle, the connector or the hosts counts even after the actions were made.
    deps.currentHandle = [this] { return handle_; };
    deps.accountConnector = [this] { return connector_; };
    deps.accountHosts = [this] { return hosts_; };
    deps.userName = [this] { return sshd_->user(); };
    deps.retryNow = [this] { ++retries_; };
    deps.requestPassword = dialog_.callback();
    deps.warn = [this](std::string text) { warnings_.push_back(std::move(text)); };
    deps.confirm = [this](std::string text) { confirmations_.push_back(std::move(text)); };
    // Reads the flags through actions_, so the object has to be stored there before a run starts.
    // Once actions_ is reset the pointer is null and a late call would dereference it: a closed
    // screen must not report a change.
    deps.changed = [this] { flagsSeen_.push_back({actions_->restarting(), actions_->unlocking()}); };
    deps.restartTools.sudo = (dir_ / "sudo").string();
    deps.restartTools.base64Decode = "/usr/bin/base64 -d";
    return std::make_unique<DisplayMacActions>(std::move(deps));
  }

  // Waits in real time: the restart and the unlock do real I/O.
  void settle(const Future<void>& run) { ASSERT_TRUE(test::runUntilReal(loop(), [&] { return run.isCompleted(); })); }

  std::shared_ptr<const AppLocalizations> texts_ = lookupAppLocalizations(AppLocale{"en"});
  std::unique_ptr<test::PasswordSshServer> preboot_;
  std::vector<AccountHost> hosts_;
  std::shared_ptr<AccountMachineConnector> connector_;
  ScriptedDialog dialog_;
  std::vector<std::string> warnings_;
  std::vector<std::string> confirmations_;
  std::vector<std::pair<bool, bool>> flagsSeen_;
  int retries_ = 0;
  std::unique_ptr<DisplayMacActions> actions_;
};

TEST_F(DisplayMacActionsTest, two_quick_presses_open_one_dialog_and_run_one_restart) {
  actions_ = makeActions();
  ASSERT_TRUE(actions_->canRestartMac());
  auto first = actions_->restartMac();
  // Pressed while the first run's dialog is still open. The busy flag is reported only after a
  // password is given, so it takes more than that flag to hold back this press.
  auto second = actions_->restartMac();
  runUntilIdle();
  ASSERT_EQ(dialog_.asked.size(), 1u);
  EXPECT_EQ(dialog_.asked[0], macRestartPrompt(*texts_));
  EXPECT_EQ(dialog_.asked[0].icon, KitIcon::restartAlt);

  dialog_.answer(kPassword);
  runUntilIdle();
  EXPECT_TRUE(actions_->restarting());
  // Pressed while the restart runs.
  auto third = actions_->restartMac();
  settle(first);
  settle(third);
  // Three presses, one question. The length checked next comes to 42 bytes: the password has 20
  // characters, and two lines of it with their line ends make 2 × 20 + 2.
  EXPECT_EQ(dialog_.asked.size(), 1u);
  // Both lines of the password, on standard input, once.
  EXPECT_EQ(sudoInputLengths(), std::vector<std::size_t>{2 * kPassword.size() + 2});
  EXPECT_FALSE(actions_->restarting());
  EXPECT_EQ(flagsSeen_, (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}}));
  EXPECT_TRUE(warnings_.empty());
  EXPECT_EQ(confirmations_, std::vector<std::string>{"Restart authorized. Waiting for this Mac to reconnect…"});
}

TEST_F(DisplayMacActionsTest, only_a_host_that_says_it_will_not_start_at_login_is_stopped_before_the_dialog) {
  struct Case {
    const char* name;
    std::optional<bool> loginItem;
    bool asked;
  };
  const Case cases[] = {{"login item off", false, false}, {"login item on", true, true}, {"not reported", {}, true}};
  for (const auto& check : cases) {
    SCOPED_TRACE(check.name);
    auto state = macSetupState();
    // Removed first, so that "not reported" leaves the key out altogether. That must not be read
    // as false: with the setting unknown, the dialog still opens.
    state.erase("login_item");
    if (check.loginItem) state["login_item"] = *check.loginItem;
    hosts_ = {accountHost(kHostId, "macos", state)};
    dialog_ = {};
    warnings_.clear();
    actions_ = makeActions();
    auto run = actions_->restartMac();
    runUntilIdle();
    EXPECT_EQ(dialog_.asked.size(), check.asked ? 1u : 0u);
    if (check.asked) {
      EXPECT_TRUE(warnings_.empty());
      dialog_.answer(std::nullopt);
    } else {
      EXPECT_EQ(warnings_, std::vector<std::string>{"Turn on \"Start at login\" for VessaLink on this computer first, "
                                                    "so it can reconnect after the restart."});
    }
    settle(run);
  }
  // The stub creates this file on its first run, so its absence covers all three cases at once.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "sudo-input-lengths"));
}

TEST_F(DisplayMacActionsTest, a_dismissed_dialog_or_an_empty_password_changes_and_reports_nothing) {
  const std::optional<std::string> answers[] = {std::nullopt, std::string()};
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer ? "empty" : "dismissed");
    actions_ = makeActions();
    auto restart = actions_->restartMac();
    runUntilIdle();
    dialog_.answer(answer);
    settle(restart);
    // Uses the same object as the restart above, so a question dismissed there must not keep the
    // next action from asking its own.
    auto unlock = actions_->unlockFileVault();
    runUntilIdle();
    dialog_.answer(answer);
    settle(unlock);
  }
  EXPECT_EQ(dialog_.asked.size(), 4u);
  // An empty password counts as dismissed: the hook for changes was not called in any of the four
  // runs, so neither busy flag was reported as raised.
  EXPECT_TRUE(flagsSeen_.empty());
  EXPECT_TRUE(warnings_.empty());
  EXPECT_TRUE(confirmations_.empty());
  EXPECT_EQ(retries_, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "sudo-input-lengths"));
  for (const auto& line : preboot_->attempts()) EXPECT_EQ(line.find("password=yes"), std::string::npos) << line;
}

TEST_F(DisplayMacActionsTest, a_refused_password_warns_and_the_restart_can_be_tried_again_at_once) {
  actions_ = makeActions();
  // The stub records the input length before it exits with this status, so the refused run leaves
  // a line too and the total at the end is 2.
  setSudoStatus(1);
  auto refused = actions_->restartMac();
  runUntilIdle();
  dialog_.answer("not the password");
  settle(refused);
  EXPECT_FALSE(actions_->restarting());
  EXPECT_EQ(warnings_, std::vector<std::string>{"Couldn't authorize the restart. Check the Mac password."});
  EXPECT_TRUE(confirmations_.empty());

  setSudoStatus(0);
  auto again = actions_->restartMac();
  runUntilIdle();
  ASSERT_EQ(dialog_.asked.size(), 2u);
  dialog_.answer(kPassword);
  settle(again);
  EXPECT_EQ(sudoInputLengths().size(), 2u);
  EXPECT_EQ(confirmations_, std::vector<std::string>{"Restart authorized. Waiting for this Mac to reconnect…"});
}

TEST_F(DisplayMacActionsTest, an_unlock_retries_the_connection_only_when_the_preboot_service_took_the_password) {
  struct Case {
    const char* name;
    std::string password;
    int retries;
    std::vector<std::string> warnings;
    std::vector<std::string> confirmations;
  };
  const Case cases[] = {
      {"right password", kPassword, 1, {}, {"Mac unlocked. Waiting for startup…"}},
      {"wrong password", "not the password", 0,
       {"Couldn't unlock this Mac. Check the password and preboot network connection."}, {}},
  };
  for (const auto& check : cases) {
    SCOPED_TRACE(check.name);
    retries_ = 0;
    warnings_.clear();
    confirmations_.clear();
    flagsSeen_.clear();
    actions_ = makeActions();
    ASSERT_TRUE(actions_->unlockOffered());
    auto run = actions_->unlockFileVault();
    // Ignored like a second press on restart: flagsSeen_ gets one rise and one fall for each case,
    // and the two cases together open two dialogs.
    auto pressedAgain = actions_->unlockFileVault();
    runUntilIdle();
    EXPECT_EQ(dialog_.asked.back(), macUnlockPrompt(*texts_));
    dialog_.answer(check.password);
    runUntilIdle();
    EXPECT_TRUE(actions_->unlocking());
    settle(run);
    EXPECT_FALSE(actions_->unlocking());
    EXPECT_EQ(flagsSeen_, (std::vector<std::pair<bool, bool>>{{false, true}, {false, false}}));
    EXPECT_EQ(retries_, check.retries);
    EXPECT_EQ(warnings_, check.warnings);
    EXPECT_EQ(confirmations_, check.confirmations);
  }
  EXPECT_EQ(dialog_.asked.size(), 2u);
}

TEST_F(DisplayMacActionsTest, neither_action_is_offered_off_a_mac_account_host) {
  struct Case {
    const char* name;
    bool accountConnector;
    std::vector<AccountHost> hosts;
    bool connected;
    bool restart;
    bool unlock;
  };
  auto withoutKey = macSetupState();
  withoutKey.erase("ssh_host_key_md5");
  auto remoteLoginOff = macSetupState();
  remoteLoginOff["remote_login"] = false;
  // Restart needs the live handle, while unlock goes to the pre-boot service itself and stays on
  // offer when disconnected. The other conditions withdraw both: being an account machine, running
  // macOS, the pre-boot key, remote login, and a row in the account with this host's id.
  const Case cases[] = {
      {"a Mac account host", true, {macHost()}, true, true, true},
      {"the same Mac while disconnected", true, {macHost()}, false, false, true},
      {"a host that is no account machine", false, {macHost()}, true, false, false},
      {"a Linux account host", true, {accountHost(kHostId, "linux", macSetupState())}, true, false, false},
      {"a Mac without its pre-boot key", true, {accountHost(kHostId, "macos", withoutKey)}, true, false, false},
      {"a Mac without remote login", true, {accountHost(kHostId, "macos", remoteLoginOff)}, true, false, false},
      {"another Mac of the account", true, {accountHost("mac-2", "macos", macSetupState())}, true, false, false},
  };
  const auto connector = connector_;
  const auto handle = handle_;
  for (const auto& check : cases) {
    SCOPED_TRACE(check.name);
    hosts_ = check.hosts;
    connector_ = check.accountConnector ? connector : nullptr;
    handle_ = check.connected ? handle : nullptr;
    actions_ = makeActions();
    EXPECT_EQ(actions_->canRestartMac(), check.restart);
    EXPECT_EQ(actions_->unlockOffered(), check.unlock);
  }
  handle_ = handle;
}

TEST_F(DisplayMacActionsTest, the_password_reaches_no_process_list_and_no_log) {
  test::LogCapture logs;
  actions_ = makeActions();
  setSudoStatus(1);
  auto restart = actions_->restartMac();
  runUntilIdle();
  dialog_.answer(kPassword);
  settle(restart);
  // A failed unlock logs every attempt it made.
  auto unlock = actions_->unlockFileVault();
  runUntilIdle();
  // Still contains the tail "83z" that is searched for below, so a wrong password would be found
  // in the output just like the right one.
  dialog_.answer(kPassword + " wrong");
  settle(unlock);
  ASSERT_EQ(warnings_.size(), 2u);

  const auto processes = readText(dir_ / "ps.txt");
  // Shows that the list was taken while the restart's command was running. With an empty or
  // unrelated list, the loop below would pass without having checked anything.
  ASSERT_NE(processes.find("vessalink-restart " + sshd_->user()), std::string::npos) << processes;
  std::istringstream lines(processes);
  for (std::string line; std::getline(lines, line);) {
    // The pre-boot stand-in is told its password on its command line.
    if (line.find("vessa-password-ssh-server") != std::string::npos) continue;
    EXPECT_EQ(line.find("83z"), std::string::npos) << line;
  }
  EXPECT_FALSE(logs.lines().empty());
  EXPECT_TRUE(logs.linesContaining("83z").empty());
  EXPECT_EQ(sshd_->log().find("83z"), std::string::npos);
}

TEST_F(DisplayMacActionsTest, a_screen_closed_during_a_run_drops_the_outcome) {
  actions_ = makeActions();
  auto restart = actions_->restartMac();
  runUntilIdle();
  dialog_.answer(kPassword);
  runUntilIdle();
  ASSERT_TRUE(actions_->restarting());
  // Destroys the actions in the middle of the run. The future still completes and sudo still gets
  // its input; only the warning or confirmation is dropped.
  actions_.reset();
  settle(restart);
  EXPECT_EQ(sudoInputLengths().size(), 1u);
  EXPECT_TRUE(warnings_.empty());
  EXPECT_TRUE(confirmations_.empty());

  // Closed while the dialog is still open: the answer goes nowhere.
  actions_ = makeActions();
  auto unlock = actions_->unlockFileVault();
  runUntilIdle();
  actions_.reset();
  // The question can still be answered after the screen has closed. The run then has to finish
  // without sending the password or asking for a retry.
  dialog_.answer(kPassword);
  settle(unlock);
  EXPECT_EQ(retries_, 0);
  for (const auto& line : preboot_->attempts()) EXPECT_EQ(line.find("password=yes"), std::string::npos) << line;
}

}  // namespace
}  // namespace vessa
