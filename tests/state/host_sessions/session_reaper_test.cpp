/*
 * Runs the session reaper against a tmux server reached over sshd and checks what it closes, what
 * it records and when it runs at all. Three measures work together: hostRuns counts the scripts
 * that reached the host, status reads the recorded outcome, and discoveryBuilds_ shows whether the
 * session lists were asked for again. Manual runs go through reapNow with a threshold of their
 * own, automatic ones through maybeReap, which the setting and an hourly gate control.
 */
#include "state/host_sessions/session_reaper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "state/discovery/project_discovery.h"
#include "state/settings/device_preferences.h"
#include "support/real_time_run.h"
#include "support/tmux_fixture.h"
#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Host "box" over sshd with its own tmux server and two projects; "away" is
// discovered but never connected.
class SessionReaperTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    if (!test::TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
    SshdHostsFixture::SetUp();
    if (IsSkipped()) return;
    // Made before addHost, because the host's options take their home and tmux directory from it.
    tmux_ = std::make_unique<test::TmuxFixture>();
    addHost("box", test::SshdOptions{.sessionHome = tmux_->home(), .tmuxTmpDir = tmux_->tmuxTmpDir()});
    // Counts each build of the discovery, so a test can tell whether a run made the lists refresh.
    // Two of the projects share "box", which lets the tests see that a host is asked once and not
    // once per project.
    runOverrides_.push_back(discoveryProvider.overrideWith([this](Ref) {
      ++discoveryBuilds_;
      return Stream<std::vector<ProjectEntry>>::fromValues({{
          ProjectEntry{.project = ProjectConfig{.id = "away-1", .hostId = "away", .path = "/srv"}},
          ProjectEntry{.project = ProjectConfig{.id = "app", .hostId = "box", .path = "/srv/app"}},
          ProjectEntry{.project = ProjectConfig{.id = "api", .hostId = "box", .path = "/srv/api"}},
      }});
    }));
    // The run is ended and started again after the override is added, so that the new run is built
    // with it.
    endRun();
    startRun();
    discovered_ = real_->listen(discoveryProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(runUntil([&] { return real_->read(discoveryProvider).hasValue(); }));
    // Every run on the host asks `date` once: ~/.vessalink/bin is first on PATH.
    const auto date = tmux_->home() / ".vessalink/bin/date";
    fs::create_directories(date.parent_path());
    std::ofstream(date) << "#!/bin/sh\necho run >> \"$HOME/runs\"\nexec /bin/date \"$@\"\n";
    fs::permissions(date, fs::perms(0755));
  }
  void TearDown() override {
    discovered_.close();
    SshdHostsFixture::TearDown();
    // Released last, since the host served by the fixture uses its directories.
    tmux_.reset();
  }

  // Waits until the pane shows some text, so the shell has started before a run judges it.
  void idleShell(const std::string& name) {
    tmux_->newSession(name);
    ASSERT_TRUE(tmux_->waitForPane("=" + name + ":", [](const std::string& text) { return !text.empty(); }));
  }
  void connect() { ASSERT_NE(handleOf("box"), nullptr); }
  // Gives 0 when the file does not exist yet, which is how a test sees that no run reached the
  // host.
  int hostRuns() {
    std::ifstream file(tmux_->home() / "runs");
    int lines = 0;
    for (std::string line; std::getline(file, line);) ++lines;
    return lines;
  }
  std::shared_ptr<SessionReaper> reaper() { return real_->read(sessionReaperProvider.notifier()); }
  SessionReapStatus status() { return *real_->read(sessionReaperProvider); }
  // The host is made of real processes, so the wait goes by real time. A wait that runs out throws
  // instead of reading a future that has no value.
  template <class T>
  T awaitHost(Future<T> future) {
    if (!test::runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); })) {
      throw StateError("the clean-up did not end");
    }
    return future.value();
  }

  std::unique_ptr<test::TmuxFixture> tmux_;
  ProviderSubscription discovered_;
  int discoveryBuilds_ = 0;
};

// Of the three sessions just "vc-x" qualifies: "work" lacks the vc- prefix and "vc-xy" is busy
// with sleep. The threshold of zero seconds makes any idle time long enough.
TEST_F(SessionReaperTest, a_manual_clean_up_asks_each_connected_host_once_and_records_what_it_closed) {
  connect();
  idleShell("vc-x");
  idleShell("work");
  tmux_->newSession("vc-xy", "sleep 600");

  EXPECT_EQ(awaitHost(reaper()->preview()), std::vector<std::string>{"vc-x"});
  EXPECT_TRUE(tmux_->hasSession("vc-x")) << "a preview closes nothing";
  const int buildsBefore = discoveryBuilds_;

  EXPECT_TRUE(awaitHost(reaper()->reapNow(seconds(0))));
  EXPECT_EQ(hostRuns(), 2) << "the preview and the run, one each for two projects of one host";
  EXPECT_FALSE(tmux_->hasSession("vc-x"));
  EXPECT_TRUE(tmux_->hasSession("vc-xy"));
  EXPECT_TRUE(tmux_->hasSession("work"));
  // Not running, ended at the loop's present time, one session closed.
  EXPECT_EQ(status(), (SessionReapStatus{false, EventLoop::current().clock().now(), 1}));
  EXPECT_TRUE(runUntil([&] { return discoveryBuilds_ > buildsBefore; })) << "closed sessions leave the lists";
}

TEST_F(SessionReaperTest, without_a_connected_host_a_run_fails_and_keeps_the_last_outcome) {
  EXPECT_FALSE(awaitHost(reaper()->reapNow(seconds(0))));
  EXPECT_EQ(status(), SessionReapStatus{});
  awaitHost(reaper()->maybeReap());
  connect();
  idleShell("vc-x");
  // The failed automatic check left its gate open, so the next tick runs.
  awaitHost(reaper()->maybeReap());
  // The two attempts before the connection reached no host, so this is the first run counted.
  EXPECT_EQ(hostRuns(), 1);
  EXPECT_TRUE(tmux_->hasSession("vc-x")) << "not idle for 48 hours";
  const SessionReapStatus after = status();
  // A run that closes nothing still counts as a success: it records its time with a count of 0.
  EXPECT_EQ(after.lastReapedCount, 0);
  EXPECT_TRUE(after.lastReapAt);
}

TEST_F(SessionReaperTest, a_host_cut_off_before_its_final_marker_counts_neither_success_nor_kills) {
  connect();
  idleShell("vc-old");
  const int firstBuilds = discoveryBuilds_;
  // A complete run comes first, so that the outcome to be kept differs from the default one. The
  // rebuild it causes is waited for before counting, or it would be blamed on the failed run.
  ASSERT_TRUE(awaitHost(reaper()->reapNow(seconds(0))));
  const SessionReapStatus before = status();
  ASSERT_EQ(before.lastReapedCount, 1);
  ASSERT_TRUE(runUntil([&] { return discoveryBuilds_ > firstBuilds; }));
  const int buildsBefore = discoveryBuilds_;

  // The host's script dies at its second kill: the first session is closed
  // and reported, but the output never ends.
  const auto wrapper = tmux_->home() / ".vessalink/bin/tmux";
  // The first kill-session leaves a marker file and goes through to tmux; the second finds the
  // marker and kills its whole process group, the calling script with it. Installed after the
  // first run, whose own kill would have used up the marker.
  std::ofstream(wrapper) << R"(#!/bin/sh
if [ "$1" = kill-session ]; then
  [ -e "$HOME/killed" ] && kill -9 0
  : > "$HOME/killed"
fi
exec /usr/bin/tmux "$@"
)";
  fs::permissions(wrapper, fs::perms(0755));
  idleShell("vc-a");
  idleShell("vc-b");
  // Moves the time on, so that a wrongly recorded outcome would differ from the earlier one by its
  // time as well.
  clock().shiftWallClock(minutes(5));

  EXPECT_FALSE(awaitHost(reaper()->reapNow(seconds(0))));
  EXPECT_FALSE(tmux_->hasSession("vc-a")) << "the host did close one";
  EXPECT_EQ(status(), before);
  EXPECT_EQ(discoveryBuilds_, buildsBefore);
}

TEST_F(SessionReaperTest, automatic_runs_follow_the_setting_and_come_at_most_hourly) {
  connect();
  idleShell("vc-x");
  awaitHost(real_->read(devicePreferencesProvider.notifier())->setSessionAutoCleanupEnabled(false));
  // Waits until the provider itself shows the new setting before the next check is made.
  ASSERT_TRUE(runUntil([&] { return !real_->read(devicePreferencesProvider)->sessionAutoCleanupEnabled; }));
  awaitHost(reaper()->maybeReap());
  EXPECT_EQ(hostRuns(), 0);

  awaitHost(real_->read(devicePreferencesProvider.notifier())->setSessionAutoCleanupEnabled(true));
  ASSERT_TRUE(runUntil([&] { return real_->read(devicePreferencesProvider)->sessionAutoCleanupEnabled; }));
  const int buildsBefore = discoveryBuilds_;
  // Runs at once although no time has passed since the refused check, so a check made while the
  // setting is off does not use up the hour.
  awaitHost(reaper()->maybeReap());
  EXPECT_EQ(hostRuns(), 1);
  awaitHost(reaper()->maybeReap());
  EXPECT_EQ(hostRuns(), 1) << "within the hour";
  // The wall clock alone moves: a virtual hour of timers would outlast the link.
  clock().shiftWallClock(minutes(59));
  awaitHost(reaper()->maybeReap());
  EXPECT_EQ(hostRuns(), 1);
  // 59 + 1 = 60 minutes since the last run: the gate opens at the full hour, not after it.
  clock().shiftWallClock(minutes(1));
  awaitHost(reaper()->maybeReap());
  EXPECT_EQ(hostRuns(), 2);
  EXPECT_EQ(discoveryBuilds_, buildsBefore) << "nothing closed, nothing to list again";
}

TEST_F(SessionReaperTest, a_manual_clean_up_during_an_automatic_one_shares_its_run_and_threshold) {
  connect();
  idleShell("vc-x");
  Future<void> automatic = reaper()->maybeReap();
  // Asked for before the loop has run on, so the automatic run is still under way and this call
  // joins it. It gets that run's success, but its own threshold of zero does not apply.
  Future<bool> manual = reaper()->reapNow(seconds(0));
  EXPECT_TRUE(status().running);
  EXPECT_TRUE(awaitHost(manual));
  awaitHost(automatic);
  EXPECT_FALSE(status().running);
  EXPECT_EQ(hostRuns(), 1);
  EXPECT_TRUE(tmux_->hasSession("vc-x")) << "the automatic run's 48 hours held";

  // A later manual run is a run of its own.
  EXPECT_TRUE(awaitHost(reaper()->reapNow(seconds(0))));
  // Now the zero threshold counts. The clock was not shifted in between, so the hourly gate does
  // not hold back manual runs.
  EXPECT_FALSE(tmux_->hasSession("vc-x"));
}

}  // namespace
}  // namespace vessa
