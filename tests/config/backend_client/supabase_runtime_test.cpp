/*
 * Tests the start-up of the backend client: creating it, restoring the stored session, and what
 * waiters and listeners see when either step is slow or fails. The first tests hand
 * SupabaseRuntime a scripted library, so each stage finishes when the test says so. Two later ones
 * run the environment's own runtime against a backend process and a private keyring, starting
 * twice to show that the session passes through storage. The last checks how the settings are read
 * from environment variables and the key file.
 */
#include "config/backend_client/supabase_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/async/stream.h"
#include "data/preferences/preference_store.h"
#include "support/backend_process.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

// Minimal client for tests that care about which client was handed out and when, not about what it
// can do.
class IdleBackend final : public BackendClient {
 public:
  std::optional<AuthSession> currentSession() const override { return std::nullopt; }
  Stream<AuthState> authStateChanges() override { return changes_.stream(); }
  Task<Json> rpc(std::string function, Json) override {
    throw StateError("no backend functions in this test: " + function);
    // Never reached, but it makes the function a coroutine, so the throw above goes through the
    // Task's promise instead of leaving rpc directly at the call.
    co_return Json();
  }

 private:
  StreamController<AuthState> changes_ = StreamController<AuthState>::broadcast();
};

// The client library's side: one client whose session restoration the test
// finishes by hand.
struct ScriptedLibrary {
  std::shared_ptr<BackendClient> client = std::make_shared<IdleBackend>();
  // The runtime gets this completer's future along with the client, so a test can hold restoration
  // open, finish it late or fail it while the client is already usable.
  Completer<void> restoration;
  int probes = 0;
  std::vector<MonoTime> attempts;
};

class SupabaseRuntimeTest : public test::LoopTest {
 protected:
  // GoogleTest builds a new fixture for each test, so the counters start at zero and the completer
  // is unfinished.
  ScriptedLibrary library_;
};

// Readiness and restoration are separate stages: ready() completes inside start(), before the loop
// runs, while authRestored() waits for the library's future.
TEST_F(SupabaseRuntimeTest, starts_once_and_is_ready_in_the_same_turn_before_the_session_is_read) {
  SupabaseRuntime runtime(
      [this] { ++library_.probes; },
      [this]() -> SupabaseInitialization {
        library_.attempts.push_back(now());
        return SupabaseInitialization{library_.client, library_.restoration.future()};
      });
  EXPECT_EQ(runtime.clientOrNull(), nullptr);

  runtime.start();
  runtime.start();

  EXPECT_TRUE(runtime.ready().isCompleted());
  EXPECT_EQ(runtime.ready().value(), library_.client);
  EXPECT_EQ(runtime.clientOrNull(), library_.client);
  EXPECT_FALSE(runtime.authRestored().isCompleted());
  // A start after readiness must do nothing either. Running the loop to idle gives work queued by
  // the extra calls a chance to show up in the counts below.
  runtime.start();
  runUntilIdle();
  EXPECT_EQ(library_.probes, 1);
  EXPECT_EQ(library_.attempts.size(), 1u);

  int successChanges = 0;
  // Counts notifications, not just the final value, so a success announced twice would fail the
  // test.
  auto listening = runtime.restoreSucceeded()->addListener([&] { ++successChanges; });
  test::LogCapture log;
  library_.restoration.complete();
  runUntilIdle();
  EXPECT_TRUE(runtime.authRestored().isCompleted());
  EXPECT_TRUE(runtime.restoreSucceeded()->value());
  EXPECT_FALSE(runtime.restoreFailed()->value());
  EXPECT_EQ(successChanges, 1);
  EXPECT_TRUE(log.linesContaining("Supabase startup failed").empty());
}

// A timeout is a third outcome besides success and failure: waiters go on, but both flags stay
// false because the read is still running and may yet succeed.
TEST_F(SupabaseRuntimeTest, a_slow_restoration_releases_waiters_at_12_s_and_a_late_finish_marks_success) {
  test::LogCapture log;
  SupabaseRuntime runtime([] {}, [this]() -> SupabaseInitialization {
    return SupabaseInitialization{library_.client, library_.restoration.future()};
  });
  runtime.start();

  // One millisecond short of the limit, then exactly on it, pins the release to kRestoreTimeout
  // itself.
  advance(SupabaseRuntime::kRestoreTimeout - milliseconds(1));
  EXPECT_FALSE(runtime.authRestored().isCompleted());
  advance(milliseconds(1));
  EXPECT_TRUE(runtime.authRestored().isCompleted());
  EXPECT_FALSE(runtime.restoreSucceeded()->value());
  EXPECT_FALSE(runtime.restoreFailed()->value());
  EXPECT_EQ(log.linesContaining("Supabase startup failed: ").size(), 1u);

  advance(minutes(5));
  EXPECT_FALSE(runtime.restoreSucceeded()->value());
  // The runtime must keep listening to the future after the timeout, or this finish five minutes
  // later would go unnoticed.
  library_.restoration.complete();
  runUntilIdle();
  EXPECT_TRUE(runtime.restoreSucceeded()->value());
  EXPECT_FALSE(runtime.restoreFailed()->value());
}

// Only the session read fails here, so the client stays available through ready(). Unlike a client
// that cannot be created, this failure schedules no new attempt.
TEST_F(SupabaseRuntimeTest, a_failed_restoration_is_marked_failed_and_never_retried) {
  test::LogCapture log;
  int attempts = 0;
  SupabaseRuntime runtime([] {}, [&]() -> SupabaseInitialization {
    ++attempts;
    return SupabaseInitialization{library_.client, library_.restoration.future()};
  });
  runtime.start();
  library_.restoration.completeError(std::make_exception_ptr(StateError("keyring locked")));
  runUntilIdle();

  EXPECT_TRUE(runtime.authRestored().isCompleted());
  EXPECT_TRUE(runtime.restoreFailed()->value());
  EXPECT_FALSE(runtime.restoreSucceeded()->value());
  EXPECT_EQ(runtime.ready().value(), library_.client);
  const auto lines = log.linesContaining("Supabase startup failed: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("keyring locked"), std::string::npos);

  // Far longer than the 30 s cap on creation retries, so a wrongly scheduled attempt would have
  // run by now.
  advance(minutes(10));
  EXPECT_EQ(attempts, 1);
}

TEST_F(SupabaseRuntimeTest, retries_a_client_that_cannot_be_created_with_doubling_waits_up_to_30_s) {
  test::LogCapture log;
  const int failures = 7;
  std::vector<MonoTime> attempts;
  SupabaseRuntime runtime([] {}, [&]() -> SupabaseInitialization {
    attempts.push_back(now());
    // The current call is already in the list, so calls 1 to 7 throw and the eighth returns a
    // client whose restoration is already complete.
    if (static_cast<int>(attempts.size()) <= failures) throw StateError("no client yet");
    return SupabaseInitialization{library_.client, Future<void>::fromValue()};
  });
  runtime.start();
  EXPECT_EQ(runtime.clientOrNull(), nullptr);
  EXPECT_FALSE(runtime.ready().isCompleted());

  // The seven waits add up to 120 s, well inside the ten-minute limit.
  ASSERT_TRUE(runUntil([&] { return runtime.authRestored().isCompleted(); }, minutes(10)));
  ASSERT_EQ(attempts.size(), static_cast<std::size_t>(failures + 1));
  // Doubling from 2 s would make the fifth wait 32 s; the cap makes it 30 s and keeps it there.
  const std::vector<Duration> expected = {seconds(2), seconds(4), seconds(8), seconds(16),
                                          seconds(30), seconds(30), seconds(30)};
  std::vector<Duration> waits;
  for (std::size_t i = 1; i < attempts.size(); ++i) waits.push_back(attempts[i] - attempts[i - 1]);
  EXPECT_EQ(waits, expected);
  EXPECT_EQ(log.linesContaining("Supabase startup failed: ").size(), static_cast<std::size_t>(failures));
  EXPECT_EQ(runtime.ready().value(), library_.client);
  EXPECT_TRUE(runtime.restoreSucceeded()->value());
}

// Sets variables for one case and puts the previous values back.
class EnvironmentScope {
 public:
  void set(const std::string& name, std::optional<std::string> value) {
    // Only the first set of a name records the old value. Setting it again must not replace that
    // record with a value from this scope. An empty optional records that the variable was not set
    // at all.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      // Copied into a string because the pointer from getenv may no longer be valid once setenv
      // changes the variable.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    apply(name, value);
  }
  ~EnvironmentScope() {
    for (const auto& [name, value] : saved_) apply(name, value);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    // An empty string is still set as a value; only an empty optional removes the variable. The
    // settings test below relies on the two being different.
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

void writeKeyFile(const std::filesystem::path& dataHome, const std::string& contents) {
  std::filesystem::create_directories(dataHome / "vessa-link-backend");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the function returns.
  std::ofstream(dataHome / "vessa-link-backend" / "publishable-key") << contents;
}

// The backend settings of the environment are read once per process, so the
// tests of the process's start-up share one backend and home.
struct ProcessBackend {
  test::BackendProcess backend{VESSA_BACKEND_BINARY};
  test::TempDir home;
  // Declared last, so it is destroyed first, while the backend and home its values point to still
  // exist.
  test::ScopedEnvironment environment;

  ProcessBackend() {
    environment.set("HOME", home.path().string());
    environment.set("XDG_DATA_HOME", (home / "data").string());
    environment.set("XDG_CONFIG_HOME", (home / "config").string());
    environment.set("VESSA_BACKEND_URL", backend.url());
    environment.set("VESSA_BACKEND_PROXY_URL", backend.proxyUrl());
    environment.set("VESSA_PUBLISHABLE_KEY", backend.publishableKey());
  }
};

std::pair<test::BackendProcess&, test::TempDir&> processBackend() {
  // Built on the first call and kept until the process exits. Tests must call this before
  // environmentSupabaseRuntime, so that the variables are in place when the settings are read.
  static ProcessBackend shared;
  return {shared.backend, shared.home};
}

// The process's own start-up, as the application runs it: settings from the
// environment, the session kept in the keyring, restored by the next start.
TEST_F(SupabaseRuntimeTest, the_next_process_start_restores_the_signed_in_session_from_the_keyring) {
  test::PrivateKeyring keyring;
  // The pair holds references, so these names refer to the shared objects, not to copies.
  auto [backend, home] = processBackend();
  // Tokens expire by the backend's clock, the real one.
  matchRealWallClock();

  // The backend is shared between tests, so each one signs in with an address of its own.
  const std::string email = "restored@example.com";
  const auto preferences = JsonFilePreferenceStore::shared(home / "preferences.json");
  auto firstStart = environmentSupabaseRuntime(preferences);
  firstStart->start();
  auto first = await(firstStart->ready());
  await(firstStart->authRestored());
  EXPECT_EQ(first->currentSession(), std::nullopt);
  run(first->signInWithOtp(email, true));
  // The code can be looked up only after signInWithOtp has run, since that request makes the
  // backend issue it.
  const AuthSession signedIn = run(first->verifyOtp(email, backend.lastCode(email)));

  auto nextStart = environmentSupabaseRuntime(preferences);
  EXPECT_EQ(nextStart->clientOrNull(), nullptr) << "nothing before the start";
  nextStart->start();
  auto next = await(nextStart->ready());
  // A different client shows that the session below was read from storage and not left over in the
  // first client's memory.
  EXPECT_NE(next, first);
  await(nextStart->authRestored());
  ASSERT_TRUE(next->currentSession().has_value());
  EXPECT_EQ(next->currentSession()->userId, signedIn.userId);
  EXPECT_TRUE(nextStart->restoreSucceeded()->value());
  EXPECT_FALSE(nextStart->restoreFailed()->value());
  EXPECT_TRUE(run(next->rpc("get_server_time", Json())).is_string()) << "the restored session is usable";
}

// A user who signed in before starts the program while their keyring is
// locked: the start says why it cannot read the sign-in, keeps it, and a
// retry after the unlock restores it.
TEST_F(SupabaseRuntimeTest, a_start_with_the_keyring_locked_says_why_and_a_retry_after_the_unlock_restores_the_session) {
  test::PrivateKeyring keyring;
  auto [backend, home] = processBackend();
  matchRealWallClock();

  const std::string email = "locked@example.com";
  const auto preferences = JsonFilePreferenceStore::shared(home / "preferences.json");
  auto firstStart = environmentSupabaseRuntime(preferences);
  firstStart->start();
  auto first = await(firstStart->ready());
  await(firstStart->authRestored());
  run(first->signInWithOtp(email, true));
  const AuthSession signedIn = run(first->verifyOtp(email, backend.lastCode(email)));
  // Locked only after the sign-in is complete, so a session is stored but the next start cannot
  // read it.
  keyring.lockDefaultCollection();

  auto nextStart = environmentSupabaseRuntime(preferences);
  // Before any failure, retryRestore returns a finished future, so a caller can await it at any
  // time without hanging.
  EXPECT_EQ(nextStart->retryRestore().isCompleted(), true) << "nothing to retry before a failure";
  nextStart->start();
  auto next = await(nextStart->ready());
  await(nextStart->authRestored());
  EXPECT_EQ(next->currentSession(), std::nullopt);
  EXPECT_TRUE(nextStart->restoreFailed()->value());
  // Kept as a copy to compare with the text after the second failure.
  const auto problem = nextStart->restoreProblem()->value();
  ASSERT_TRUE(problem.has_value()) << "the start says why the sign-in was not read";
  EXPECT_THAT(*problem, ::testing::HasSubstr("Unlock your keyring and try again."));
  EXPECT_THAT(*problem, ::testing::HasSubstr("Details: KeyringLocked: "));

  // Still locked: the retry fails the same way and keeps saying why.
  await(nextStart->retryRestore());
  EXPECT_TRUE(nextStart->restoreFailed()->value());
  EXPECT_EQ(nextStart->restoreProblem()->value(), problem);

  // Restarting the keyring takes the place of the unlock. The stored session has to survive both
  // the failed reads and this restart for the retry to find it.
  keyring.stopKeyring();
  keyring.startKeyring();
  auto retried = nextStart->retryRestore();
  // Compared before anything is awaited, while the first read is still running; both calls must
  // return the same future and not start two reads.
  EXPECT_EQ(nextStart->retryRestore(), retried) << "a second press shares the running read";
  await(std::move(retried));
  // The retry fills in the client handed out at the start, so code already holding it sees the
  // session without fetching a new one.
  ASSERT_TRUE(next->currentSession().has_value());
  EXPECT_EQ(next->currentSession()->userId, signedIn.userId);
  EXPECT_TRUE(nextStart->restoreSucceeded()->value());
  EXPECT_FALSE(nextStart->restoreFailed()->value());
  EXPECT_EQ(nextStart->restoreProblem()->value(), std::nullopt);
  EXPECT_TRUE(run(next->rpc("get_server_time", Json())).is_string()) << "the restored session is usable";
}

TEST(SupabaseClientEnvironment, defaults_to_the_local_backend_and_takes_overrides) {
  test::TempDir home;
  test::TempDir dataHome;
  test::TempDir emptyDataHome;
  writeKeyFile(home / ".local/share", "vessa_pk_home\n");
  // The trailing space and second line check that only the first line is used and that its end is
  // trimmed, giving `vessa_pk_xdg`.
  writeKeyFile(dataHome.path(), "vessa_pk_xdg \nsecond line\n");

  struct Case {
    const char* name;
    std::optional<std::string> url;
    std::optional<std::string> proxyUrl;
    std::optional<std::string> key;
    std::optional<std::string> xdgDataHome;
    SupabaseClientEnvironment expected;
  };
  const std::string local = "http://127.0.0.1:54321";
  const Case cases[] = {
      {"nothing set, key from the home data folder", {}, {}, {}, {}, {local, local + "/sb", "vessa_pk_home"}},
      {"key from XDG_DATA_HOME, first line only", {}, {}, {}, dataHome.path().string(),
       {local, local + "/sb", "vessa_pk_xdg"}},
      {"no key file", {}, {}, {}, emptyDataHome.path().string(), {local, local + "/sb", ""}},
      {"empty values count as unset", "", "", "", {}, {local, local + "/sb", "vessa_pk_home"}},
      {"project URL without its trailing slash", "https://abcd.example.co/", {}, {}, {},
       {"https://abcd.example.co", "https://abcd.example.co/sb", "vessa_pk_home"}},
      {"every value given", "https://abcd.example.co", "https://relay.example.net/base", "vessa_pk_given",
       dataHome.path().string(), {"https://abcd.example.co", "https://relay.example.net/base", "vessa_pk_given"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One scope per row, and each row sets or removes all five variables, so neither the previous
    // row nor the surrounding environment affects the result.
    EnvironmentScope environment;
    environment.set("HOME", home.path().string());
    environment.set("XDG_DATA_HOME", c.xdgDataHome);
    environment.set("VESSA_BACKEND_URL", c.url);
    environment.set("VESSA_BACKEND_PROXY_URL", c.proxyUrl);
    environment.set("VESSA_PUBLISHABLE_KEY", c.key);
    // Reads the variables afresh on each call; otherwise the rows after the first would get the
    // first row's settings.
    const SupabaseClientEnvironment config = supabaseClientConfigFromEnvironment();
    EXPECT_EQ(config.projectUrl, c.expected.projectUrl);
    EXPECT_EQ(config.proxyUrl, c.expected.proxyUrl);
    EXPECT_EQ(config.publishableKey, c.expected.publishableKey);
  }
}

}  // namespace
}  // namespace vessa
