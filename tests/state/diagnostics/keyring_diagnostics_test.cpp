/*
 * Checks how keyring failures are kept in memory and reported to the backend. The first fixture
 * looks only at the list in a container. The second signs accounts in to a local backend process,
 * lets captures upload and reads the stored rows straight from the backend's SQLite file. That
 * process is shared by the suite, so rows are told apart by user id or by code, while the
 * environment variables are replaced for each test and put back. A capture returns a future that
 * has to finish before the rows mean anything.
 */
#include "state/diagnostics/keyring_diagnostics.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "core/text/json.h"
#include "state/backend_client/backend_client_provider.h"
#include "support/backend_process.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/signed_in_client.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// captureKeyringDiagnostic takes a provider's ref, as the form has one.
const Provider<const Ref> keyringCallerRefProvider{"keyringCallerRef",
                                                   [](Ref ref) { return std::make_shared<const Ref>(ref); }};

// The container has no overrides, so these captures are judged by the kept list alone.
class KeyringDiagnosticsTest : public test::LoopTest {
 protected:
  // Reads the provider anew on each call and copies the codes out, so the result does not change
  // with later captures.
  std::vector<std::string> codes() {
    std::vector<std::string> seen;
    for (const auto& failure : *container_.read(keyringDiagnosticsProvider)) seen.push_back(failure.code);
    return seen;
  }

  ProviderContainer container_;
};

TEST_F(KeyringDiagnosticsTest, failures_are_kept_newest_last_with_their_utc_time_and_the_oldest_go_beyond_the_cap) {
  const Ref ref = *container_.read(keyringCallerRefProvider);
  captureKeyringDiagnostic(ref, "KeyringLocked", "The login keyring is locked");
  advance(seconds(5));
  captureKeyringDiagnostic(ref, "SecretServiceUnavailable", "no bus");
  // A copy of the list, which the captures further down leave alone.
  const auto kept = *container_.read(keyringDiagnosticsProvider);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].message, "The login keyring is locked");
  EXPECT_EQ(kept[1].at - kept[0].at, seconds(5));
  EXPECT_TRUE(kept[1].at.isUtc());
  EXPECT_EQ(kept[1].at, clock().now());

  // Adds a full kKept on top of the two already there. The list would reach kKept + 2, so the two
  // oldest drop out and the codes run from "0" to kKept - 1.
  for (std::size_t i = 0; i < KeyringDiagnostics::kKept; ++i) captureKeyringDiagnostic(ref, std::to_string(i), "m");
  const auto codesNow = codes();
  ASSERT_EQ(codesNow.size(), KeyringDiagnostics::kKept);
  EXPECT_EQ(codesNow.front(), "0") << "the two oldest should have gone";
  EXPECT_EQ(codesNow.back(), std::to_string(KeyringDiagnostics::kKept - 1));
}

// One account of the local backend and the app's client signed in to it.
struct KeyringAccount {
  std::string email;
  // Stays empty for an account made by signedOut.
  std::string userId;
  std::shared_ptr<SupabaseClient> client;
};

// The capture against the local backend program, with "pgrep" and "busctl"
// as scripts in a directory that is the whole PATH.
class KeyringReportTest : public test::LoopTest {
 protected:
  // Started once for the suite. Rows from earlier tests therefore remain while later ones run.
  static void SetUpTestSuite() { backend_ = new test::BackendProcess(VESSA_BACKEND_BINARY); }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  void SetUp() override {
    // Tokens expire by the backend's clock, which is the real one.
    matchRealWallClock();
    // Looked up before PATH is replaced, since afterwards only the programs in bin_ can be found.
    // GLib returns an allocated string that has to be freed, and g_free accepts null.
    gchar* found = g_find_program_in_path("sleep");
    if (found != nullptr) sleepProgram_ = found;
    g_free(found);
    // Has to come before the first g_setenv, or the test's own values would be saved as the ones
    // to restore.
    saveEnvironment();
    g_setenv("PATH", bin_.path().c_str(), TRUE);
    g_setenv("XDG_SESSION_TYPE", "wayland", TRUE);
    g_unsetenv("XDG_CURRENT_DESKTOP");
    // Stands in for a running secret service. pgrep is not installed by default, so a report finds
    // none unless a test adds it.
    install("busctl", "printf 'org.freedesktop.secrets 1712 gnome-keyring-d user :1.7 - - -\\n'");
  }
  void TearDown() override {
    // The containers go first, then the loop runs until no outside work is left, and only then
    // does the environment change back. Work still under way keeps the PATH it was started with.
    containers_.clear();
    runUntil([&] { return loop().externalWork() == 0; });
    restore("PATH", savedPath_);
    restore("XDG_SESSION_TYPE", savedSessionType_);
    restore("XDG_CURRENT_DESKTOP", savedDesktop_);
  }

  void install(const char* program, const std::string& body) {
    const auto script = bin_ / program;
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable and run.
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }

  // An address per account: the backend limits the codes mailed to one.
  KeyringAccount signedIn(const std::string& name, bool betaTester) {
    // Counts on across the tests of the process, so two accounts of the same name still get
    // different addresses.
    static int accounts = 0;
    KeyringAccount account;
    account.email = "keyring-" + name + "-" + std::to_string(++accounts) + "@example.com";
    account.client = test::backendClientOf(driver_, *backend_, "");
    run(account.client->signInWithOtp(account.email, true));
    // Before the code is verified: the session issued then carries the flag.
    if (betaTester) markBetaTester(account.email);
    // Takes the latest code mailed to this address, so it must follow signInWithOtp.
    account.userId = run(account.client->verifyOtp(account.email, backend_->lastCode(account.email))).userId;
    return account;
  }
  // Sets the flag through the backend's test route, not through the account's client. It returns
  // void because ASSERT_EQ leaves a function with a plain return.
  void markBetaTester(const std::string& email) {
    HttpRequest request;
    request.method = "PATCH";
    request.url = backend_->url() + "/_test/user_app_metadata";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = toJsonText(Json{{"email", email}, {"app_metadata", {{"beta_tester", true}}}});
    const HttpResponse answer = run(createSupabaseInnerClient()->send(request));
    ASSERT_EQ(answer.status, 204);
  }
  KeyringAccount signedOut() {
    KeyringAccount account;
    account.client = test::backendClientOf(driver_, *backend_, "");
    return account;
  }

  // Ties the consent to one user id. The callback holds its own copy of allowed and gives the same
  // answer for as long as the consent lives.
  static std::shared_ptr<const KeyringTelemetryConsent> consentOf(const std::string& userId, bool allowed = true) {
    return std::make_shared<const KeyringTelemetryConsent>(
        KeyringTelemetryConsent{userId, "install-keyring", [allowed] { return allowed; }});
  }

  // The caller's container: the app's backend client and the consent as the
  // application would fill it in.
  ProviderContainer& containerFor(const KeyringAccount& account,
                                  std::shared_ptr<const KeyringTelemetryConsent> consent) {
    // Held by pointer, so references returned earlier stay valid when the vector grows. TearDown
    // destroys the containers.
    containers_.push_back(std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        backendClientProvider.overrideWithValue(SupabaseRuntime::startedWith(account.client)),
        keyringTelemetryConsentProvider.overrideWithValue(std::move(consent))}));
    return *containers_.back();
  }
  // Waits for the whole report, not just the entry in the list, so a test can read the stored rows
  // right after it.
  void capture(ProviderContainer& container, const std::string& code, const std::string& message) {
    await(captureKeyringDiagnostic(*container.read(keyringCallerRefProvider), code, message));
  }

  // The payloads the backend stored, oldest first, of every account.
  static std::vector<Json> storedPayloads() {
    std::vector<Json> payloads;
    sqlite3* db = nullptr;
    const std::string file = backend_->dataDir() + "/backend.sqlite3";
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    // Ordering by rowid gives the rows in the order they were inserted, which the tests for
    // several codes compare against.
    sqlite3_prepare_v2(db, "SELECT payload FROM keyring_diagnostics ORDER BY rowid", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) {
      // SQLite keeps this text only until the next step or finalize, so it is parsed at once.
      payloads.push_back(parseJson(reinterpret_cast<const char*>(sqlite3_column_text(select, 0))));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return payloads;
  }
  // The backend outlives each test: every account sees only its own records,
  // unless no account is named.
  static std::vector<Json> storedWithCode(const std::string& code, const std::optional<std::string>& userId = {}) {
    // Without a user id the search covers all accounts, which lets a test show that nobody's
    // record carries the code.
    std::vector<Json> found;
    for (auto& payload : storedPayloads()) {
      if (payload.value("code", "") != code) continue;
      if (userId && payload.value("user_id", "") != *userId) continue;
      found.push_back(std::move(payload));
    }
    return found;
  }
  // The code and detail of each record of the account, oldest first.
  static std::vector<std::pair<std::string, std::string>> storedCodesAndDetails(const std::string& userId) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& payload : storedPayloads()) {
      if (payload.value("user_id", "") != userId) continue;
      found.emplace_back(payload.value("code", ""), payload.value("detail", ""));
    }
    return found;
  }

  static test::BackendProcess* backend_;
  test::TempDir bin_;
  // Scripts call it by full path, because PATH holds nothing but bin_. The default serves when the
  // lookup finds nothing.
  std::string sleepProgram_ = "/bin/sleep";
  std::vector<std::unique_ptr<ProviderContainer>> containers_;

 private:
  void saveEnvironment() {
    savedPath_ = variable("PATH");
    savedSessionType_ = variable("XDG_SESSION_TYPE");
    savedDesktop_ = variable("XDG_CURRENT_DESKTOP");
  }
  // Keeps unset apart from empty, so that restore can remove a variable that was not there before.
  // The value is copied because a later g_setenv may invalidate the pointer.
  static std::optional<std::string> variable(const char* name) {
    const char* value = g_getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      g_setenv(name, value->c_str(), TRUE);
    } else {
      g_unsetenv(name);
    }
  }
  std::optional<std::string> savedPath_;
  std::optional<std::string> savedSessionType_;
  std::optional<std::string> savedDesktop_;
};

test::BackendProcess* KeyringReportTest::backend_ = nullptr;

TEST_F(KeyringReportTest, the_record_carries_the_account_the_build_and_the_desktop_in_order) {
  const KeyringAccount tester = signedIn("fields", true);
  auto& container = containerFor(tester, consentOf(tester.userId));
  capture(container, "KeyringLocked", "The login keyring is locked");

  const auto stored = storedWithCode("KeyringLocked", tester.userId);
  ASSERT_EQ(stored.size(), 1u);
  // The secret service counts as present because of the line that the busctl script prints.
  const Json expected = {{"user_id", tester.userId},
                         {"installation_id", "install-keyring"},
                         {"app_build", 264},
                         {"platform", "linux"},
                         {"desktop", ""},
                         {"session_type", "wayland"},
                         {"gnome_keyring_running", nullptr},
                         {"secret_service_present", true},
                         {"code", "KeyringLocked"},
                         {"detail", "The login keyring is locked"}};
  // Compared as text, so that a changed key order fails too.
  EXPECT_EQ(toJsonText(stored[0]), toJsonText(expected))
      << "keys in order; no XDG_CURRENT_DESKTOP is empty text, no pgrep is null";
}

// Five captures leave four records, as the second repeats the code of the first. Only the first
// line of a message is sent, without the spaces around it.
TEST_F(KeyringReportTest, each_code_is_reported_once_per_run_with_its_first_line_cut_to_the_limits) {
  const KeyringAccount tester = signedIn("once", true);
  auto& container = containerFor(tester, consentOf(tester.userId));
  struct Capture {
    std::string code;
    std::string message;
  };
  // Longer than the limit: of 200 characters 128 are stored. In the same way the message of 1100
  // characters below is cut to 1024.
  const std::string longCode(200, 'K');
  const std::vector<Capture> captures = {
      {"KeyringLocked", "The login keyring is locked\nUnlock it in Passwords and Keys"},
      {"KeyringLocked", "a second failure of the same kind"},
      {longCode, "  padded message  "},
      {"SecretServiceUnavailable", std::string(1100, 'x') + "\ntail"},
      {"KeyringMissing", "no default collection"},
  };
  for (const auto& one : captures) capture(container, one.code, one.message);

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"KeyringLocked", "The login keyring is locked"},
      {std::string(128, 'K'), "padded message"},
      {"SecretServiceUnavailable", std::string(1024, 'x')},
      {"KeyringMissing", "no default collection"},
  };
  EXPECT_EQ(storedCodesAndDetails(tester.userId), expected);
}

// A report needs a signed-in beta tester, a consent for that same user that allows it, and a
// caller's provider that is still alive. Each refused case lacks one of these, and the capture
// still finishes normally.
TEST_F(KeyringReportTest, sends_only_for_a_signed_in_beta_tester_whose_consent_allows_it) {
  const KeyringAccount tester = signedIn("gate", true);
  // Has a matching consent in its case, so the missing beta flag is the only thing that can stop
  // the report.
  const KeyringAccount other = signedIn("plain", false);
  const KeyringAccount nobody = signedOut();
  struct Case {
    const char* name;
    const KeyringAccount* account;
    std::shared_ptr<const KeyringTelemetryConsent> consent;
    bool sent;
    // Runs right after the capture returned.
    std::function<void(ProviderContainer&)> afterCapture;
  };
  const std::vector<Case> cases = {
      {"allowed", &tester, consentOf(tester.userId), true, nullptr},
      {"no consent", &tester, nullptr, false, nullptr},
      {"consent not allowed", &tester, consentOf(tester.userId, false), false, nullptr},
      {"not a beta tester", &other, consentOf(other.userId), false, nullptr},
      {"signed out", &nobody, consentOf(tester.userId), false, nullptr},
      {"the consent of another user", &tester, consentOf(other.userId), false, nullptr},
      {"the caller's provider went", &tester, consentOf(tester.userId), false,
       [](ProviderContainer& container) { container.invalidate(keyringCallerRefProvider); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& container = containerFor(*c.account, c.consent);
    // Different for each case, so the rows can be found by code alone, whichever account they
    // might have been stored under.
    const std::string code = std::string("Gate ") + c.name;
    // Called directly, because the capture helper would wait for the end and leave no moment for
    // afterCapture.
    Future<void> done = captureKeyringDiagnostic(*container.read(keyringCallerRefProvider), code, "m");
    if (c.afterCapture) c.afterCapture(container);
    await(done);
    EXPECT_EQ(storedWithCode(code).size(), c.sent ? 1u : 0u);
  }
}

TEST_F(KeyringReportTest, a_user_who_signs_out_before_the_upload_sends_nothing_and_the_code_stays_tried) {
  const KeyringAccount tester = signedIn("signout", true);
  // pgrep holds the report in its environment step until the test says go.
  install("pgrep", ": > '" + (bin_ / "started").string() + "'\nwhile [ ! -e '" + (bin_ / "go").string() +
                       "' ]; do " + sleepProgram_ + " 0.02; done\nexit 0");
  auto& container = containerFor(tester, consentOf(tester.userId));
  test::LogCapture log;
  // Left running on purpose: the sign-out has to fall between the start of the report and its
  // upload.
  Future<void> done = captureKeyringDiagnostic(*container.read(keyringCallerRefProvider), "KeyringLocked", "locked");
  // The script creates this file first, so from here on the report is known to be waiting in
  // pgrep.
  ASSERT_TRUE(runUntil([&] { return fs::exists(bin_ / "started"); }));
  run(tester.client->signOut(SignOutScope::local));
  // Ends the script's loop, and the report goes on with the user already signed out. The file
  // stays, so pgrep returns at once in the later captures.
  std::ofstream(bin_ / "go") << "";
  await(done);
  EXPECT_TRUE(storedWithCode("KeyringLocked", tester.userId).empty());
  EXPECT_TRUE(log.linesContaining("Keyring diagnostics").empty())
      << "stopped before the upload, not refused by the backend";

  // The same account signs in again, so the missing KeyringLocked record can no longer be put down
  // to the sign-out.
  run(tester.client->signInWithOtp(tester.email, false));
  run(tester.client->verifyOtp(tester.email, backend_->lastCode(tester.email)));
  capture(container, "KeyringLocked", "locked");
  EXPECT_TRUE(storedWithCode("KeyringLocked", tester.userId).empty()) << "the code was tried once in this run";
  // A new code gets through, which shows that what holds back KeyringLocked is the code and not
  // the account or the container.
  capture(container, "KeyringMissing", "missing");
  EXPECT_EQ(storedWithCode("KeyringMissing", tester.userId).size(), 1u);
}

TEST_F(KeyringReportTest, a_failed_upload_is_logged_and_not_tried_again) {
  const KeyringAccount tester = signedIn("down", true);
  auto& container = containerFor(tester, consentOf(tester.userId));
  test::LogCapture log;
  // Stopped only after the sign-in, which needs the backend. The capture then gets as far as the
  // upload and fails there.
  backend_->stop();
  capture(container, "KeyringLocked", "locked");
  backend_->restart();
  // Exactly one line, so the failed upload was attempted once and reported once.
  EXPECT_EQ(log.linesContaining("Keyring diagnostics failed (").size(), 1u);

  // The backend answers again by now, yet nothing is sent: a code counts as tried even if its
  // upload failed.
  capture(container, "KeyringLocked", "locked");
  EXPECT_TRUE(storedWithCode("KeyringLocked", tester.userId).empty());
  capture(container, "VerificationFailed", "read back differently");
  EXPECT_EQ(storedWithCode("VerificationFailed", tester.userId).size(), 1u) << "the backend is back for a new code";
}

}  // namespace
}  // namespace vessa
