/*
 * Tests how a computer reports itself to the account and what it does when the backend turns it
 * away. Most tests run a full computer against a test backend: sign in, settle() until background
 * work is over, then call the reporter or a pull and compare the recorded report_device calls, the
 * user and the installation id. Settling first matters, since a sign-in starts reports of its own
 * that would upset the counts. The last fixture instead drives handleOwnDeviceRevocation() with
 * scripted steps, so that its time limits run on the loop's clock.
 */
#include "state/devices/own_device_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "core/base/errors.h"
#include "domain/auth/jwt_claims.h"
#include "domain/sync/downlink_round.h"
#include "state/devices/account_devices_fixture.h"
#include "state/devices/device_pull.h"
#include "support/log_capture.h"

namespace vessa {
namespace {

const DeviceSemantics kDesk{"desk", DeviceSshSemantics{"alice", 22}};

// Two device pulls of one container, as two rounds would run them.
const Provider<DevicePull> firstPullProvider("firstPull", [](Ref ref) { return std::make_shared<DevicePull>(ref); });
// A separate provider, so that the test gets two distinct DevicePull objects from one container.
const Provider<DevicePull> secondPullProvider("secondPull", [](Ref ref) { return std::make_shared<DevicePull>(ref); });

class OwnDeviceReportTest : public test::AccountComputersTest {
 protected:
  std::shared_ptr<OwnDeviceReporter> reporter(test::AccountComputer& computer) {
    return computer.container->read(ownDeviceReporterProvider);
  }
  // A token without a session id gives an empty string.
  std::string sessionId(test::AccountComputer& computer) {
    return jwtSessionId(computer.real->currentSession()->accessToken).value_or("");
  }
  std::size_t reports(test::AccountComputer& computer) { return computer.client->callsOf("report_device").size(); }
  // Lets the round and reports that a sign-in starts end.
  void settle(test::AccountComputer& computer) {
    // Both conditions are needed: external work can be pending without a round, and a round can be
    // running between two pieces of such work.
    ASSERT_TRUE(runUntil([&] { return loop().externalWork() == 0 && !computer.downlink()->isRunning(); }));
  }

  // Every later time the backend reads is this much further on.
  void moveServerClock(seconds by) {
    HttpRequest request;
    request.method = "POST";
    request.url = backend_.url() + "/_test/clock";
    request.headers = {{"Content-Type", "application/json"}};
    // A negative count turns the backend's clock back.
    request.body = toJsonText(Json{{"seconds", by.count()}});
    ASSERT_EQ(run(http_->send(std::move(request))).status, 200);
  }
  void revokeItself(test::AccountComputer& computer) {
    run(computer.real->rpc("revoke_current_device", Json{{"target_installation_id", installationId(computer)}}));
  }

  std::shared_ptr<HttpClient> http_ = createSupabaseInnerClient();
};

TEST_F(OwnDeviceReportTest, a_terminal_answer_ends_only_the_sign_in_it_is_about) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    // The identity the answer was about differs from the current one in this.
    const char* stale;
    // In these cases the installation id is replaced only together with a sign-out, while a
    // sign-out may well keep the id.
    bool signsOut;
    bool rotates;
  };
  auto refusal = [](std::string message) {
    return std::make_exception_ptr(BackendApiError(400, "P0001", std::move(message), std::nullopt, std::nullopt));
  };
  // Letter case and a space for the underscore make no difference, so "Device Retired" counts, but
  // extra words after device_retired do not. The same text in a StateError has no effect either,
  // nor does a refusal about another user, session or installation. Only retirement replaces the
  // installation id; the session refusals end the sign-in and keep it.
  const std::vector<Case> cases = {
      {"a retired device", refusal("device_retired"), "", true, true},
      {"a retired device in other letters", refusal("Device Retired"), "", true, true},
      {"a superseded session", refusal("session superseded by a newer sign-in"), "", true, false},
      {"a revoked session", refusal("session_revoked"), "", true, false},
      {"an installation in another session", refusal("installation_session_conflict"), "", true, false},
      {"more than a retirement", refusal("device_retired elsewhere"), "", false, false},
      {"another refusal", refusal("permission denied"), "", false, false},
      {"not the backend's answer", std::make_exception_ptr(StateError("device_retired")), "", false, false},
      {"about another user", refusal("device_retired"), "user", false, false},
      {"about an older sign-in session", refusal("device_retired"), "session", false, false},
      {"about an earlier installation", refusal("device_retired"), "installation", false, false},
  };
  auto& a = startComputer("a", kDesk);
  // Cases that leave the user signed in pass the account on to the next one. The first five sign
  // out, so the eleven cases need six accounts.
  int signIns = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One account per sign-in keeps within the backend's mail limit.
    if (!a.userId()) signIn(a, "terminal-" + std::to_string(++signIns) + "@example.com");
    // The round and reports of a new sign-in have to end first, so that the ids taken below stay
    // current and nothing but the error changes them.
    settle(a);
    const std::string user = *a.userId();
    const std::string installation = installationId(a);
    const std::string session = sessionId(a);
    const std::string stale = c.stale;
    run(reporter(a)->handleSessionError(c.error, stale == "user" ? "another-user" : user,
                                        stale == "installation" ? "another-installation" : installation,
                                        stale == "session" ? "another-session" : session));
    settle(a);
    EXPECT_EQ(!a.userId().has_value(), c.signsOut);
    EXPECT_EQ(installationId(a) != installation, c.rotates);
    if (c.rotates) {
      // A usable file decides the id when a database opens, so it must hold the new one after a
      // rotation; here the id is followed by a newline.
      EXPECT_EQ(a.identityFileText(), installationId(a) + "\n");
    }
  }
}

TEST_F(OwnDeviceReportTest, a_report_needs_a_signed_in_user_and_the_one_it_was_meant_for) {
  auto& a = startComputer("a", kDesk);
  // A failure of another type gives a text that matches neither expected message, so the
  // comparison fails with something readable.
  auto stateMessage = [](const std::exception_ptr& failure) {
    const auto* error = errorAs<StateError>(failure);
    return error ? error->message() : std::string("not a state error");
  };
  EXPECT_EQ(stateMessage(failureOf(reporter(a)->reportOwnDevice())), "No authenticated user");

  signIn(a);
  settle(a);
  const std::string first = *a.userId();
  // Replaces the signed-in user without a sign-out in between, which leaves the id in first
  // outdated.
  signIn(a, "other@example.com");
  settle(a);
  ASSERT_NE(*a.userId(), first);
  const std::size_t before = reports(a);
  EXPECT_EQ(stateMessage(failureOf(reporter(a)->reportOwnDevice(first))), "Authenticated account changed");
  EXPECT_EQ(reports(a), before) << "nothing was sent";
}

TEST_F(OwnDeviceReportTest, device_pulls_starting_together_share_one_first_report_until_the_user_changes) {
  auto& a = startComputer("a", kDesk);
  signIn(a);
  settle(a);
  const std::string user = *a.userId();
  auto round = [&] { return DownlinkRound(user, DownlinkReason::manual, std::nullopt, [] { return true; }); };
  auto both = [&] {
    // Both pulls start before either is awaited, so they overlap and the second can find the first
    // report still open.
    Future<bool> first = a.container->read(firstPullProvider)->pull(round(), std::nullopt).start();
    Future<bool> second = a.container->read(secondPullProvider)->pull(round(), std::nullopt).start();
    EXPECT_TRUE(await(first));
    EXPECT_TRUE(await(second));
  };
  // As after a change of the signed-in user.
  reporter(a)->forgetInitialReports();
  // The sign-in has already led to a first report; with that forgotten, two pulls should add
  // exactly one.
  const std::size_t before = reports(a);
  both();
  EXPECT_EQ(reports(a), before + 1);
  both();
  EXPECT_EQ(reports(a), before + 1) << "a first report that succeeded is not sent again";

  reporter(a)->forgetInitialReports();
  // With the backend down the first report fails, and a failure must not count as a report made.
  backend_.stop();
  EXPECT_NE(failureOf(reporter(a)->ensureOwnDeviceReported(user)), nullptr);
  backend_.restart();
  // Counted after the failure, because the failed attempt may have been recorded as a call too.
  const std::size_t afterFailure = reports(a);
  await(reporter(a)->ensureOwnDeviceReported(user));
  EXPECT_EQ(reports(a), afterFailure + 1) << "a failed first report is tried again";
}

TEST_F(OwnDeviceReportTest, the_report_carries_this_computers_host_setup_and_the_account_keeps_it) {
  auto& a = startComputer("a", kDesk);
  signIn(a);
  settle(a);
  run(reporter(a)->reportOwnDevice());
  // A report without the field yields null here, which the next check prints instead of the
  // lookups below failing one by one.
  const auto sent = a.client->callsOf("report_device").back().params.value("device_setup_state", Json());
  ASSERT_TRUE(sent.is_object()) << toJsonText(sent);
  EXPECT_EQ(sent.value("secure_storage", Json()), true);
  EXPECT_EQ(sent.value("autostart", Json()), true);
  EXPECT_EQ(sent.value("remote_login", Json()), false);
  EXPECT_EQ(sent.value("app_version", Json()), "1.11.25+264");
  EXPECT_TRUE(Instant::parseIso8601(sent.value("checked_at", std::string())));
  // Nothing this platform cannot tell.
  EXPECT_FALSE(sent.contains("login_item"));
  // Absent, not false: false would claim that the setting was looked up and found to be off.
  EXPECT_FALSE(sent.contains("screen_recording"));
  EXPECT_EQ(sent.value("ssh_host_key_md5", Json()), test::kScannedHostKeyMd5);

  // Fetches the account's copy into the local table, so the setup state read below has been
  // through the backend and back.
  pull(a);
  std::optional<std::string> stored;
  for (const auto& row : run(a.database()->currentDevices())) {
    if (row.installationId == installationId(a)) stored = row.setupState;
  }
  ASSERT_TRUE(stored);
  EXPECT_EQ(parseJson(*stored).value("remote_login", Json()), false);
  EXPECT_EQ(parseJson(*stored).value("app_version", Json()), "1.11.25+264");
}

TEST_F(OwnDeviceReportTest, a_revocation_older_than_this_sign_in_is_undone_and_a_newer_one_signs_out) {
  auto& a = startComputer("a", kDesk);
  signIn(a);
  pull(a);
  const std::string id = installationId(a);

  // Revoked an hour before the code of this sign-in was verified.
  moveServerClock(seconds(-3600));
  revokeItself(a);
  // Forward by the same hour, so that the pull and the later revocation happen at the normal time.
  moveServerClock(seconds(3600));
  // Leaves the calls of the sign-in and the first pull out of the order checked below.
  const std::size_t callsBefore = a.client->calls.size();
  pull(a);
  ASSERT_TRUE(a.userId().has_value());
  std::vector<std::string> sequence;
  for (std::size_t i = callsBefore; i < a.client->calls.size(); ++i) sequence.push_back(a.client->calls[i].function);
  // Each search begins at an earlier find, so the report must follow the listing and the seal mode
  // must fall between them. If the listing is missing, listed is the end, reported is then the end
  // too, and the assertion stops the test.
  const auto listed = std::find(sequence.begin(), sequence.end(), "list_account_devices_downlink");
  const auto reported = std::find(listed, sequence.end(), "report_device");
  ASSERT_NE(reported, sequence.end()) << "the device reported itself again";
  EXPECT_NE(std::find(listed, reported, "get_device_seal_mode"), reported) << "after refreshing the seal mode";
  for (const auto& row : run(a.database()->currentDevices())) {
    if (row.installationId == id) {
      EXPECT_FALSE(row.revokedAt.has_value()) << "stored as restored";
    }
  }

  // This revocation carries a time after the sign-in, so the device accepts it instead of
  // restoring itself.
  revokeItself(a);
  pull(a);
  // The sign-out may finish after the pull returns, hence the wait.
  EXPECT_TRUE(runUntil([&] { return !a.userId().has_value(); }));
}

// Restoring and signing out after this device's revocation, on the loop's
// clock.
class OwnDeviceRevocationTest : public test::LoopTest {
 protected:
  enum class Outcome { succeeds, fails, hangs };

  // The name is recorded when the step runs, not when it is made, so steps_ lists just the steps
  // that began, in their order. Failing and hanging steps are listed too, since recording comes
  // first.
  std::function<Task<void>()> step(std::string name, Outcome outcome) {
    return [this, name, outcome]() -> Task<void> {
      steps_.push_back(name);
      if (outcome == Outcome::fails) throw StateError(name + " failed");
      if (outcome == Outcome::hangs) co_await never_.future();
    };
  }

  std::vector<std::string> steps_;
  // Shared by the hanging steps and completed only at the end of the test, so within a case such a
  // step never answers and the time limit has to end the wait.
  Completer<void> never_;
};

TEST_F(OwnDeviceRevocationTest, a_stale_revocation_is_undone_within_15_s_and_a_fresh_one_signs_out_within_10_s) {
  using enum Outcome;
  struct Case {
    const char* name;
    bool restore;
    Outcome refresh;
    Outcome report;
    Outcome signOut;
    // The expected return value: true only where both the refresh and the report succeed.
    bool restored;
    std::vector<std::string> steps;
    Duration took;
    // Null where nothing about the revocation may be logged.
    const char* logged;
  };
  // A failed refresh skips the report, and a failed restoration does not turn into a sign-out:
  // signOut appears just where restore is false. A report that hangs is given up after 15 s and a
  // sign-out after 10 s, each with one logged message.
  const std::vector<Case> cases = {
      {"restored", true, succeeds, succeeds, succeeds, true, {"refresh", "report"}, seconds(0), nullptr},
      {"a refresh that fails", true, fails, succeeds, succeeds, false, {"refresh"}, seconds(0),
       "Revoked device resurrection failed: "},
      {"a report that never answers", true, succeeds, hangs, succeeds, false, {"refresh", "report"}, seconds(15),
       "Revoked device resurrection failed: "},
      {"signed out", false, succeeds, succeeds, succeeds, false, {"signOut"}, seconds(0), nullptr},
      {"a sign-out that never ends", false, succeeds, succeeds, hangs, false, {"signOut"}, seconds(10),
       "Revoked device sign-out failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    steps_.clear();
    test::LogCapture log;
    // Taken anew for each case, since a hanging step in an earlier one has moved the clock on.
    const MonoTime start = now();
    EXPECT_EQ(run(handleOwnDeviceRevocation(c.restore, step("refresh", c.refresh), step("report", c.report),
                                            step("signOut", c.signOut))),
              c.restored);
    EXPECT_EQ(now() - start, c.took);
    EXPECT_EQ(steps_, c.steps);
    // Counts every message about the revocation, so an unexpected second one fails the case even
    // when the expected one is there.
    EXPECT_EQ(log.linesContaining("Revoked device").size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_EQ(log.linesContaining(c.logged).size(), 1u);
    }
  }
  // Lets steps still waiting on never_ run to their end before the fixture is torn down.
  never_.complete();
  runUntilIdle();
}

}  // namespace
}  // namespace vessa
