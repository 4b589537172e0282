/*
 * Drives the host setup checks with a probe whose answers and start count the test holds, and
 * watches what follows from them: when the assistant shows, how often the probe runs and what goes
 * into the preferences. The fixture puts that probe, a preference file and an installer that
 * cannot install into a provider container, and the tests act through the notifier and controller
 * read from it. Time is moved by advance(). The cache for host key scans is tested by itself, with
 * a queue of answers in place of the scan.
 */
#include "state/host_setup/host_setup_checks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/providers/provider_container.h"
#include "data/preferences/preference_store.h"
#include "state/app_core/core_providers.h"
#include "state/host_sessions/tmux_installer_provider.h"
#include "state/host_setup/setup_assistant.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using Status = SetupCheckStatus;

// Both checks may stand anywhere in the list, and one that is still running or absent counts as
// not passed. With several tmux entries the first decides: login pass, tmux fail, tmux pass gives
// false.
TEST(HostChecksReady, needs_remote_login_and_the_first_tmux_check_to_pass) {
  struct Case {
    const char* name;
    std::vector<SetupCheck> checks;
    bool ready;
  };
  const std::vector<Case> cases = {
      {"both pass", {{"tmux", Status::pass}, {"remoteLogin", Status::pass}}, true},
      {"tmux fails", {{"remoteLogin", Status::pass}, {"tmux", Status::fail}}, false},
      {"login not checked yet", {{"remoteLogin", Status::checking}, {"tmux", Status::pass}}, false},
      {"no tmux check", {{"remoteLogin", Status::pass}, {"autostart", Status::pass}}, false},
      {"a later tmux check passes", {{"remoteLogin", Status::pass}, {"tmux", Status::fail}, {"tmux", Status::pass}},
       false},
      {"no checks", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(hostChecksReady(HostSetupChecks{c.checks}), c.ready) << c.name;
}

// The checks over probe answers the test sets, with a preference file and a
// home of the test's own.
class HostSetupChecksTest : public test::LoopTest {
 protected:
  void SetUp() override {
    environment_.set("HOME", directory_.path().string());
    preferences_ = std::make_shared<JsonFilePreferenceStore>(directory_.path() / "preferences.json");
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        preferenceStoreProvider.overrideWithValue(preferences_),
        // No bundled executable beside the tests: installing fails, and is logged.
        tmuxInstallerProvider.overrideWithValue(std::make_shared<const TmuxInstaller>(directory_.path() / "none")),
        hostSetupProbeProvider.overrideWithValue(
            std::make_shared<const HostSetupProbe>([this](const Ref&) -> Task<HostSetupProbeAnswers> {
              // Counted as the probe starts, before its sleep, so a wait on probes_ can end before
              // the answers of that run have reached the state.
              ++probes_;
              // A probe takes a while, as a shell and the keyring do.
              co_await vessa::sleep(milliseconds(50));
              co_return answers_;
            }))});
    watch_ = container_->listen(hostSetupChecksProvider, [this](const auto&, const auto&) { ++changes_; });
    visible_ = container_->listen(setupAssistantVisibleProvider, [](const auto&, const auto&) {});
  }
  // The subscriptions go before the container they listen on. The loop then runs until no outside
  // work is left, because the table test below calls TearDown and SetUp again for each case and
  // must not carry work from one container into the next.
  void TearDown() override {
    watch_ = {};
    visible_ = {};
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }
  std::shared_ptr<HostSetupChecksNotifier> checks() { return container_->read(hostSetupChecksProvider.notifier()); }
  Status status(const char* id) { return setupCheckStatusOf(checks()->state().checks, id); }
  bool assistantShown() { return *container_->read(setupAssistantVisibleProvider); }
  void store(const std::string& record) { run(preferences_->setString(hostSetupPreferencesKey, record)); }

  test::TempDir directory_;
  test::ScopedEnvironment environment_;
  std::shared_ptr<JsonFilePreferenceStore> preferences_;
  std::unique_ptr<ProviderContainer> container_;
  // Like directory_ and the counters, the answers outlive a TearDown and SetUp inside one test;
  // the container and the subscriptions do not.
  HostSetupProbeAnswers answers_;
  int probes_ = 0;
  int changes_ = 0;
  ProviderSubscription watch_;
  ProviderSubscription visible_;
};

TEST_F(HostSetupChecksTest, refreshes_asked_together_share_one_run_and_unchanged_answers_wake_nobody) {
  // Relay storage counts as ready before a run has answered. A failed secureStorage check turns it
  // off and a pass turns it on again.
  EXPECT_TRUE(*container_->read(accountRelayStorageReadyProvider));
  auto first = checks()->refreshAll().start();
  // Asked while the first run is under way, so it joins that run: both end together and the probe
  // has started once.
  auto second = checks()->refreshAll().start();
  await(first);
  EXPECT_TRUE(second.isCompleted());
  EXPECT_EQ(probes_, 1);
  EXPECT_EQ(status(setup_check::secureStorage), Status::fail);
  EXPECT_FALSE(*container_->read(accountRelayStorageReadyProvider));
  const int changed = changes_;

  run(checks()->refreshAll());
  EXPECT_EQ(probes_, 2);
  EXPECT_EQ(changes_, changed) << "the same answers are no change";

  // One changed answer is enough to wake the listener again, and "fileFallback" counts as a pass.
  answers_.secureStorage = "fileFallback";
  run(checks()->refreshAll());
  EXPECT_EQ(status(setup_check::secureStorage), Status::pass);
  EXPECT_TRUE(*container_->read(accountRelayStorageReadyProvider));
  EXPECT_GT(changes_, changed);
}

TEST_F(HostSetupChecksTest, polling_refreshes_at_once_then_every_interval_one_timer_at_a_time) {
  checks()->startPolling();
  runUntil([&] { return probes_ == 1; });
  advance(seconds(2));
  runUntil([&] { return probes_ == 2; });
  // Polling again while polling starts over: one refresh at once (probe 3), then a tick after 2 s
  // (probe 4). Had the earlier timer lived on, two would tick in each interval.
  checks()->startPolling();
  EXPECT_EQ(checks()->pollingInterval(), seconds(2));
  runUntil([&] { return probes_ == 3; });
  advance(seconds(2));
  runUntil([&] { return probes_ == 4; });
  EXPECT_EQ(probes_, 4) << "the replaced timer no longer ticks";

  // Ten seconds hold five intervals of 2 s, so a timer left running would show in the count.
  checks()->stopPolling();
  advance(seconds(10));
  EXPECT_EQ(probes_, 4);
  checks()->resumeBackgroundPolling();
  EXPECT_EQ(checks()->pollingInterval(), seconds(300));
  runUntil([&] { return probes_ == 5; });
  // The slow interval also begins with a refresh at once, probe 5. At 299 s the next is not yet
  // due; two more seconds make 301 and bring probe 6.
  advance(seconds(299));
  EXPECT_EQ(probes_, 5);
  advance(seconds(2));
  runUntil([&] { return probes_ == 6; });
}

// The assistant shows when no valid completion is stored, or when a check that passed at
// completion fails now. A check that had already failed at completion is no reason to show it
// again.
TEST_F(HostSetupChecksTest, at_start_the_assistant_shows_by_the_stored_completion) {
  struct Case {
    const char* name;
    std::optional<std::string> record;
    bool remoteLogin;
    bool shows;
  };
  // The case without a record has to come first: the preference file lies in directory_, which all
  // cases share, so a record stored by an earlier case would still be there. Remote login passes
  // in the first and last case, which leaves the missing or unreadable completion date as the
  // reason for showing.
  const std::vector<Case> cases = {
      {"never completed", std::nullopt, true, true},
      {"completed, SSH passed then, fails now",
       R"({"passedCheckIdsAtCompletion":["remoteLogin"],"completedAt":"2026-12-28T12:00:00Z"})", false, true},
      {"completed, SSH failed then too", R"({"passedCheckIdsAtCompletion":[],"completedAt":"2026-12-28T12:00:00Z"})",
       false, false},
      {"completedAt not a date", R"({"passedCheckIdsAtCompletion":[],"completedAt":"soon"})", true, true},
  };
  for (const auto& c : cases) {
    // A new container for each case, since the startup provider and the assistant's flag would
    // otherwise keep what the case before left in them.
    TearDown();
    SetUp();
    if (c.record) store(*c.record);
    answers_.remoteLogin = c.remoteLogin;
    auto keep = container_->listen(hostSetupStartupProvider, [](const auto&, const auto&) {});
    // First the check has to have its answer, then the loop runs idle so that the decision drawn
    // from that answer is made too.
    runUntil([&] { return status(setup_check::remoteLogin) != Status::checking; });
    runUntilIdle();
    EXPECT_EQ(assistantShown(), c.shows) << c.name;
    EXPECT_EQ(checks()->pollingInterval(), seconds(300)) << c.name;
  }
}

TEST_F(HostSetupChecksTest, finishing_records_what_passed_and_hides_the_assistant) {
  // An earlier dismissal without a completion: finishing has to add to this record, not replace
  // it.
  store(R"({"completedAt":null,"lastDismissedAt":"2026-12-01T08:00:00Z"})");
  answers_.signedIn = true;
  answers_.tmux = "installed";
  run(checks()->refreshAll());
  // Both are set beforehand, so that finding them cleared afterwards proves markCompleted did it.
  container_->read(setupAssistantVisibleProvider.notifier())->set(true);
  container_->read(setupAssistantRequestedCheckProvider.notifier())->set("tmux");
  run(container_->read(hostSetupControllerProvider)->markCompleted(checks()->state().checks));
  EXPECT_FALSE(assistantShown());
  EXPECT_FALSE(*container_->read(setupAssistantRequestedCheckProvider));

  const auto stored = decodeHostSetupPreferences(*run(preferences_->getString(hostSetupPreferencesKey)));
  EXPECT_EQ(stored.passedCheckIdsAtCompletion, (std::vector<std::string>{setup_check::signedIn, setup_check::tmux}));
  ASSERT_TRUE(stored.completedAt);
  EXPECT_EQ(stored.lastDismissedAt, Instant::parseIso8601("2026-12-01T08:00:00Z"));
}

class HostKeyscanCacheTest : public test::LoopTest {
 protected:
  // Each scan takes the next answer off the queue, and an empty queue throws as if the process
  // could not start. The 10 ms sleep lets two callers overlap. The lambda reaches answers_ and
  // scans_ through `this` only when a scan runs, so it does not matter that they are declared
  // after the cache.
  HostKeyscanCache cache_{[this]() -> Task<std::string> {
    ++scans_;
    co_await vessa::sleep(milliseconds(10));
    if (answers_.empty()) throw PlatformError("process_start_failed", "no ssh-keyscan");
    auto answer = answers_.front();
    answers_.erase(answers_.begin());
    co_return answer;
  }};
  std::vector<std::string> answers_;
  int scans_ = 0;
};

// Scan 1 throws and scan 2 is blank, so neither is kept. Scan 3 serves two callers and then every
// call up to 29 s later; at 30 s the answer has expired and scan 4 runs.
TEST_F(HostKeyscanCacheTest, shares_a_scan_keeps_an_answer_30_s_and_asks_again_after_nothing) {
  EXPECT_TRUE(failureOf(cache_.get()));
  answers_ = {"", "127.0.0.1 ssh-ed25519 AAAA\n", "127.0.0.1 ssh-ed25519 BBBB\n"};
  EXPECT_EQ(run(cache_.get()), "") << "a failure is not kept";
  EXPECT_EQ(scans_, 2);
  auto first = cache_.get().start();
  auto second = cache_.get().start();
  EXPECT_EQ(await(first), "127.0.0.1 ssh-ed25519 AAAA\n") << "a blank answer is not kept";
  EXPECT_EQ(await(second), await(first));
  EXPECT_EQ(scans_, 3);
  advance(seconds(29));
  EXPECT_EQ(run(cache_.get()), "127.0.0.1 ssh-ed25519 AAAA\n");
  EXPECT_EQ(scans_, 3);
  advance(seconds(1));
  EXPECT_EQ(run(cache_.get()), "127.0.0.1 ssh-ed25519 BBBB\n");
  EXPECT_EQ(scans_, 4);
}

}  // namespace
}  // namespace vessa
