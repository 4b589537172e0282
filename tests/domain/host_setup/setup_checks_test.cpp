/*
 * Follows the ten host setup checks from raw probe answers to what is decided from them:
 * completeness, whether the assistant shows at startup, the stored preferences and the heartbeat
 * record. Probe answers first become a list of checks, and the later functions work on that list
 * together with the preferences or an instant passed in by the test. The last test stands apart
 * and turns the output of a host key scan into an MD5 fingerprint.
 */
#include "domain/host_setup/setup_checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

using Status = SetupCheckStatus;
using Ids = std::vector<std::string>;

// The optional is dereferenced unchecked, so the literal has to be a text that parses.
const Instant noon = *Instant::parseIso8601("2026-12-28T12:00:00Z");

// Ten checks, all passing but the ones given.
std::vector<SetupCheck> passingBut(std::vector<SetupCheck> changed) {
  // Starting from the initial list keeps its ids and order. A change replaces the whole check,
  // detail included, and the last of two changes with the same id wins. A change whose id is not
  // in the list is dropped silently, so a mistyped id would leave a case with everything passing.
  auto checks = initialSetupChecks();
  for (auto& each : checks) {
    each.status = Status::pass;
    for (const auto& change : changed) {
      if (change.id == each.id) each = change;
    }
  }
  return checks;
}

TEST(SetupChecks, start_as_ten_checking_checks_that_report_nothing) {
  const auto checks = initialSetupChecks();
  ASSERT_EQ(checks.size(), 10u);
  for (std::size_t i = 0; i < checks.size(); ++i) {
    // The position counts as well as the id, since the list has to follow setupCheckIds() index
    // for index.
    EXPECT_EQ(checks[i].id, setupCheckIds()[i]);
    EXPECT_EQ(checks[i].status, Status::checking);
    EXPECT_FALSE(checks[i].detail);
  }
  // An unanswered check is not taken as a failure to report: the heartbeat gives no state at all,
  // while completeness is simply false.
  EXPECT_FALSE(hostSetupStateForHeartbeat(checks, noon));
  EXPECT_FALSE(areHostSetupChecksComplete(checks));
}

TEST(SetupChecks, probe_answers_become_statuses_and_details) {
  struct Case {
    const char* name;
    HostSetupProbeAnswers answers;
    const char* id;
    Status status;
    std::optional<std::string> detail;
  };
  // With its defaults this describes a machine that is signed out and has no autostart entry, no
  // SSH server and no tmux, so those cases use it unchanged.
  HostSetupProbeAnswers base;
  // Each call changes its own copy of base, so one case cannot leak answers into another.
  auto with = [&](auto change) {
    auto answers = base;
    change(answers);
    return answers;
  };
  // Status and detail are independent: the file fallback passes and still carries a text, while
  // the menu bar check is unsupported without one. For the login item the answer "disabled" itself
  // becomes the detail. Full disk access needs both answers, so fullDisk set to true with "denied"
  // for remote users fails, and with no answers it is unsupported, not failed.
  const std::vector<Case> cases = {
      {"signed out", base, setup_check::signedIn, Status::fail, "Sign in required"},
      {"signed in", with([](auto& a) { a.signedIn = true; }), setup_check::signedIn, Status::pass, std::nullopt},
      {"login item on this platform", base, setup_check::loginItem, Status::unsupported, "unsupported"},
      {"login item off elsewhere", with([](auto& a) { a.loginItem = "disabled"; }), setup_check::loginItem,
       Status::fail, "disabled"},
      {"file fallback passes with its detail", with([](auto& a) { a.secureStorage = "fileFallback"; }),
       setup_check::secureStorage, Status::pass,
       "Kept in a protected file \u2014 your desktop keyring is unavailable"},
      {"keyring locked", with([](auto& a) { a.secureStorage = "keyringLocked"; }), setup_check::secureStorage,
       Status::fail, "Desktop keyring is locked"},
      {"keyring available", with([](auto& a) { a.secureStorage = "available"; }), setup_check::secureStorage,
       Status::pass, std::nullopt},
      {"an entry for another program", with([](auto& a) { a.autostart = "invalid"; }), setup_check::autostart,
       Status::fail, "Autostart must launch /usr/bin/vessalink"},
      {"no entry", base, setup_check::autostart, Status::fail, "Autostart is not enabled"},
      {"no SSH", base, setup_check::remoteLogin, Status::fail, "SSH server is unavailable. Enable SSH in Host setup."},
      {"tmux to install", base, setup_check::tmux, Status::fail, "Vessa Link installs its bundled tmux automatically."},
      {"tmux there", with([](auto& a) { a.tmux = "installed"; }), setup_check::tmux, Status::pass, std::nullopt},
      {"menu bar", base, setup_check::menuBarPresence, Status::unsupported, std::nullopt},
      {"full disk without answers", base, setup_check::fullDiskAccess, Status::unsupported, std::nullopt},
      {"full disk for remote users missing", with([](auto& a) {
         a.fullDisk = true;
         a.remoteFullDisk = "denied";
       }),
       setup_check::fullDiskAccess, Status::fail, "Also allow full disk access for remote users in Remote Login settings"},
      {"full disk granted", with([](auto& a) {
         a.fullDisk = true;
         a.remoteFullDisk = "granted";
       }),
       setup_check::fullDiskAccess, Status::pass, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto checks = setupChecksFromProbes(c.answers);
    ASSERT_EQ(checks.size(), 10u) << c.name;
    const auto* found = findSetupCheck(checks, c.id);
    // ASSERT leaves the test here, before the null pointer would be dereferenced below.
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(found->status, c.status) << c.name;
    EXPECT_EQ(found->detail, c.detail) << c.name;
  }
}

TEST(SetupChecks, the_assistant_shows_at_start_unless_complete_or_only_old_failures) {
  // A missing id list and an empty one are different records. Without a list a keyring failure
  // still brings up the assistant; with an empty list the SSH failure does not, because nothing
  // had passed that could regress.
  const auto completed = [](std::optional<Ids> passed) {
    HostSetupPreferences preferences;
    preferences.completedAt = noon;
    preferences.passedCheckIdsAtCompletion = std::move(passed);
    return preferences;
  };
  struct Case {
    const char* name;
    std::vector<SetupCheck> checks;
    HostSetupPreferences preferences;
    bool shows;
  };
  // Before completion, anything short of complete shows the assistant, even checks that are still
  // running. After it, a stored id list decides: remoteLogin is in the list and fails now, so the
  // assistant shows, while autostart is not in the list and its failure counts as old.
  const std::vector<Case> cases = {
      {"never completed, all pass", passingBut({}), {}, false},
      {"never completed, tmux fails", passingBut({{setup_check::tmux, Status::fail}}), {}, true},
      {"never completed, still checking", initialSetupChecks(), {}, true},
      {"autostart failed already at completion", passingBut({{setup_check::autostart, Status::fail}}),
       completed(Ids{setup_check::signedIn, setup_check::remoteLogin}), false},
      {"SSH regressed", passingBut({{setup_check::remoteLogin, Status::fail}}),
       completed(Ids{setup_check::signedIn, setup_check::remoteLogin}), true},
      {"no passed ids, keyring fails", passingBut({{setup_check::secureStorage, Status::fail}}), completed(std::nullopt),
       true},
      {"no passed ids, sign-in fails", passingBut({{setup_check::signedIn, Status::fail}}), completed(std::nullopt),
       false},
      {"no passed ids, tmux fails", passingBut({{setup_check::tmux, Status::fail}}), completed(std::nullopt), false},
      {"completed with none passing", passingBut({{setup_check::remoteLogin, Status::fail}}), completed(Ids{}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shouldShowSetupAssistantOnStartup(c.checks, c.preferences), c.shows) << c.name;
  }
}

TEST(SetupChecks, a_required_id_missing_or_replaced_later_decides_completeness) {
  // With the default required ids, a list that holds just a passing tmux is incomplete, so an
  // absent check counts like one that has not passed.
  EXPECT_FALSE(areHostSetupChecksComplete({{setup_check::tmux, Status::pass}}));
  // The second argument narrows the required ids to tmux. The list holds that id twice and the
  // later entry decides, so fail then pass is complete and pass then fail is not.
  EXPECT_TRUE(areHostSetupChecksComplete({{setup_check::tmux, Status::fail}, {setup_check::tmux, Status::pass}},
                                         Ids{setup_check::tmux}));
  EXPECT_FALSE(areHostSetupChecksComplete({{setup_check::tmux, Status::pass}, {setup_check::tmux, Status::fail}},
                                          Ids{setup_check::tmux}));
}

TEST(SetupChecks, the_stored_record_reads_leniently_and_writes_in_its_order) {
  struct Case {
    const char* name;
    std::string text;
    HostSetupPreferences expected;
  };
  HostSetupPreferences full;
  full.completedAt = noon;
  full.passedCheckIdsAtCompletion = Ids{"signedIn", "tmux"};
  HostSetupPreferences noTime;
  noTime.passedCheckIdsAtCompletion = Ids{"tmux"};
  // The damage done by a bad value depends on the field. An unreadable completedAt loses just the
  // time and keeps the ids, but an id of the wrong type discards the whole record, including a
  // completedAt that is valid. Repeated ids collapse, so three stored ids become two. Text that is
  // not a JSON object gives an empty record and no exception.
  const std::vector<Case> cases = {
      {"whole", R"({"passedCheckIdsAtCompletion":["signedIn","tmux","tmux"],"completedAt":"2026-12-28T12:00:00.000Z","lastDismissedAt":null})",
       full},
      {"completedAt not a date", R"({"passedCheckIdsAtCompletion":["tmux"],"completedAt":"yesterday"})", noTime},
      {"empty time", R"({"completedAt":""})", {}},
      {"not json", "{", {}},
      {"an array", "[]", {}},
      {"ids of the wrong type", R"({"passedCheckIdsAtCompletion":[1],"completedAt":"2026-12-28T12:00:00Z"})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeHostSetupPreferences(c.text), c.expected) << c.name;
  EXPECT_EQ(encodeHostSetupPreferences(full),
            R"({"passedCheckIdsAtCompletion":["signedIn","tmux"],"completedAt":"2026-12-28T12:00:00.000Z","lastDismissedAt":null})");
  // A missing id list leaves its key out, while missing times are written as null.
  EXPECT_EQ(encodeHostSetupPreferences({}), R"({"completedAt":null,"lastDismissedAt":null})");
}

TEST(SetupChecks, completing_keeps_the_dismissal_and_lists_what_passes) {
  HostSetupPreferences stored;
  stored.lastDismissedAt = noon;
  // Ten checks less one failed and five unsupported leave the four ids expected below; an
  // unsupported check is not recorded as passed.
  const auto checks = passingBut({{setup_check::remoteLogin, Status::fail},
                                  {setup_check::loginItem, Status::unsupported},
                                  {setup_check::menuBarPresence, Status::unsupported},
                                  {setup_check::screenRecording, Status::unsupported},
                                  {setup_check::accessibility, Status::unsupported},
                                  {setup_check::fullDiskAccess, Status::unsupported}});
  // An hour after the dismissal, so that mixing up the two times would show.
  const auto later = *Instant::parseIso8601("2026-12-28T13:00:00Z");
  const auto next = completedHostSetupPreferences(stored, checks, later);
  EXPECT_EQ(next.completedAt, later);
  EXPECT_EQ(next.lastDismissedAt, noon);
  EXPECT_EQ(next.passedCheckIdsAtCompletion,
            (Ids{setup_check::signedIn, setup_check::secureStorage, setup_check::autostart, setup_check::tmux}));
}

TEST(SetupChecks, the_heartbeat_state_carries_known_checks_and_the_build) {
  HostSetupProbeAnswers answers;
  answers.secureStorage = "available";
  answers.autostart = "enabled";
  answers.remoteLogin = false;
  // Sign-in and tmux fail with these answers and a state is still returned, so it does not depend
  // on every check passing.
  const auto state = hostSetupStateForHeartbeat(setupChecksFromProbes(answers), noon);
  ASSERT_TRUE(state);
  // A check that failed is reported as false, as remote_login shows. The comparison is on the
  // exact text, so key order and the time format count too, and app_version joins version and
  // build as 1.11.25+264, which changes with the program's own version.
  EXPECT_EQ(toJsonText(*state),
            R"({"secure_storage":true,"autostart":true,"remote_login":false,"app_version":"1.11.25+264","checked_at":"2026-12-28T12:00:00.000Z"})");
  // Without the SSH answer there is nothing to report yet.
  auto checks = setupChecksFromProbes(answers);
  for (auto& each : checks) {
    if (each.id == setup_check::remoteLogin) each.status = Status::checking;
  }
  EXPECT_FALSE(hostSetupStateForHeartbeat(checks, noon));
}

TEST(SetupChecks, the_host_key_fingerprint_comes_from_the_first_ed25519_line) {
  // The MD5 of the key's bytes, as ssh-keygen -E md5 prints it.
  const std::string key = "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";
  struct Case {
    const char* name;
    std::string output;
    std::optional<std::string> md5;
  };
  // Comment lines and other key types are skipped, but the first ed25519 line is final: when its
  // key does not decode, the sound line after it is not tried. Fields may be separated by any run
  // of spaces and tabs, and neither leading blanks nor a missing last line break matter.
  const std::vector<Case> cases = {
      {"a key after a comment", "# 127.0.0.1:22 SSH-2.0-OpenSSH_9.2\n127.0.0.1 ssh-ed25519 " + key + "\n",
       "65:96:2d:fc:e8:d5:a9:11:64:0c:0f:ea:00:6e:5b:bd"},
      {"comments and an RSA key only", "# 127.0.0.1:22 SSH-2.0-OpenSSH_9.2\n127.0.0.1 ssh-rsa AAAAB3NzaC1yc2E=\n",
       std::nullopt},
      {"a broken key", "127.0.0.1 ssh-ed25519 not*base64\n127.0.0.1 ssh-ed25519 " + key + "\n", std::nullopt},
      {"blank", "", std::nullopt},
      {"tabs and spaces", "  127.0.0.1\tssh-ed25519   " + key, "65:96:2d:fc:e8:d5:a9:11:64:0c:0f:ea:00:6e:5b:bd"},
  };
  for (const auto& c : cases) EXPECT_EQ(sshEd25519HostKeyMd5(c.output), c.md5) << c.name;
}

}  // namespace
}  // namespace vessa
