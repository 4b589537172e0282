/*
 * Covers what happens around leaving the launcher: a short grace that remembers which session to
 * return to, the choice of whether a failed launch gets its prompt back, and the record of
 * launches in progress. The first tests call plain functions with hand-made states. The later ones
 * replace navFinalProvider with a provider the test moves through go(), which lets the loop settle
 * so the notifier has reacted before its state is read.
 */
#include "state/launcher/new_session_return.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "state/agent_sessions/session_hints.h"
#include "state/launcher/new_session_reaching.h"
#include "state/navigation/nav_context.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// Takes the kind before the id, whereas LastRealSession is written id first, as in {"fix-login",
// "agent"}.
NavContext at(std::optional<std::string> project, std::optional<std::string> kind, std::optional<std::string> id) {
  NavContext context;
  context.activeProjectId = std::move(project);
  context.selectedSessionKind = std::move(kind);
  context.selectedSessionId = std::move(id);
  return context;
}

TEST(NewSessionReturnGrace, the_target_holds_only_for_its_project_until_the_grace_ends) {
  const Instant start = Instant::fromMicrosecondsSinceEpoch(1'000'000'000'000, true);
  // No session has been picked up yet, the grace belongs to p-demo, and it expires ten seconds
  // after start. The end is exclusive: at start + 10 s there is no target.
  const NewSessionReturnState state{false, NewSessionReturnGrace{std::nullopt, "p-demo", {"fix-login", "agent"},
                                                                 start + std::chrono::seconds(10)}};
  EXPECT_EQ(newSessionReturnTarget(state, "p-demo", start), state.grace->target);
  EXPECT_EQ(newSessionReturnTarget(state, "p-other", start), std::nullopt);
  EXPECT_EQ(newSessionReturnTarget(state, std::nullopt, start), std::nullopt);
  EXPECT_EQ(newSessionReturnTarget(state, "p-demo", start + std::chrono::seconds(10)), std::nullopt)
      << "none at exactly the expiry";
  EXPECT_EQ(newSessionReturnTarget(NewSessionReturnState{}, "p-demo", start), std::nullopt);
}

TEST(NewSessionReturnGrace, a_failed_launch_restores_its_prompt_only_over_its_own_draft_or_nothing) {
  struct Case {
    const char* name;
    std::optional<std::string> launchId;
    std::optional<NavContext> navigation;
    bool restores;
    bool keepsLauncher;
  };
  NavContext cleared = at("p", "new", "d1");
  cleared.selectedSessionKind.reset();
  cleared.selectedSessionId.reset();
  // Without a launch id, a draft of the right project is enough; with one, the selected draft must
  // be that launch's, so d1 against d2 fails. The two answers part only when nothing is selected
  // in the project: the launcher stays, but the prompt is not put back.
  const std::vector<Case> cases = {
      {"no launch id, this project's draft", std::nullopt, at("p", "new", "d1"), true, true},
      {"the launch's own draft", "d1", at("p", "new", "d1"), true, true},
      {"its draft already cleared", "d1", cleared, false, true},
      {"another draft selected", "d1", at("p", "new", "d2"), false, false},
      {"a session selected", std::nullopt, at("p", "agent", "s1"), false, false},
      {"another project", std::nullopt, at("q", "new", "d1"), false, false},
      {"no navigation", std::nullopt, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    // Absent navigation is passed as null; otherwise the pointer refers to the case itself, which
    // outlives both calls.
    const NavContext* navigation = c.navigation ? &*c.navigation : nullptr;
    EXPECT_EQ(shouldRestoreNewSessionPrompt(c.launchId, navigation, "p"), c.restores) << c.name;
    EXPECT_EQ(keepsLauncherAfterFailedLaunch(c.launchId, navigation, "p"), c.keepsLauncher) << c.name;
  }
}

class TestNavigation : public Notifier<NavContext> {
 public:
  NavContext build() override { return at("p", "new", "draft-1"); }
  void go(NavContext context) { setState(std::move(context)); }
};
const NotifierProvider<TestNavigation> testNavigationProvider("testNavigation");

// The grace and the launches on a virtual clock, with navigation the test
// moves by hand.
class NewSessionReturnTest : public test::LoopTest {
 protected:
  void SetUp() override {
    container_.emplace(std::vector<ProviderOverride>{
        navFinalProvider.overrideWith([](Ref ref) { return ref.watch(testNavigationProvider); })});
    // The callback does nothing, but the subscription keeps the provider in use between reads, so
    // it goes on following navigation.
    keep_ = container_->listen(newSessionReturnProvider, [](const auto&, const auto&) {});
  }
  void TearDown() override {
    // The subscription belongs to the container and is dropped before it.
    keep_ = {};
    container_.reset();
  }
  NewSessionReturnNotifier& grace() { return *container_->read(newSessionReturnProvider.notifier()); }
  const NewSessionReturnState& state() { return *container_->read(newSessionReturnProvider); }
  void go(NavContext context) {
    container_->read(testNavigationProvider.notifier())->go(std::move(context));
    runUntilIdle();
  }
  // Asks for project p whatever the navigation shows, at the loop's current time, so it can still
  // give a target while no project is open.
  std::optional<LastRealSession> target() {
    return newSessionReturnTarget(state(), "p", EventLoop::current().clock().now());
  }

  std::optional<ProviderContainer> container_;
  ProviderSubscription keep_;
  const LastRealSession before_{"s-before", "agent"};
};

TEST_F(NewSessionReturnTest, the_first_session_selected_after_arming_is_kept_and_a_second_one_ends_the_grace) {
  grace().arm("p", before_);
  EXPECT_EQ(state().grace->realSessionId, std::nullopt) << "armed over the launcher's draft";
  go(at("p", "agent", "s-new"));
  EXPECT_EQ(state().grace->realSessionId, "s-new");
  go(at(std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(target(), before_) << "the profile pages (no project) leave it";
  // Selecting the session already recorded does not count as a second one; the different session
  // further down does, and ends the grace.
  go(at("p", "agent", "s-new"));
  EXPECT_EQ(target(), before_);
  go(at("p", "tmux", "build"));
  EXPECT_EQ(state().grace, std::nullopt);
}

TEST_F(NewSessionReturnTest, another_project_or_ten_seconds_end_the_grace_and_a_second_arm_replaces_the_first) {
  grace().arm("p", before_);
  go(at("q", "agent", "s-other"));
  EXPECT_EQ(state().grace, std::nullopt);

  // Going back to the launcher is not enough once the grace has ended, so it is armed again.
  go(at("p", "new", "draft-1"));
  grace().arm("p", before_);
  // The first arm would run out at 10 s and the second, made at 6 s, at 16 s. The target is
  // checked at 12 s, when a leftover first timer would have removed it, and the grace is gone at
  // 16 s.
  advance(std::chrono::seconds(6));
  grace().arm("p", {"s-later", "agent"});
  advance(std::chrono::seconds(6));
  EXPECT_EQ(target(), (LastRealSession{"s-later", "agent"})) << "the first arm's timer is gone";
  advance(std::chrono::seconds(4));
  // Looks at the stored grace, not at target(), which would be empty after the expiry even if no
  // timer had cleared the state.
  EXPECT_EQ(state().grace, std::nullopt);

  grace().setComposerHasInput(true);
  grace().arm("p", before_);
  grace().clear();
  EXPECT_TRUE(state().composerHasInput) << "clearing keeps what the composer holds";
}

TEST_F(NewSessionReturnTest, a_launch_keeps_what_its_start_learns_until_it_is_removed) {
  auto launches = container_->read(newSessionReachingProvider.notifier());
  ProjectEntry entry;
  entry.project.id = "p";
  entry.project.hostId = "h";
  entry.project.path = "/work/app";
  // Agent and brand are given separately: this launch runs the codex agent under another brand.
  launches->begin("l1", entry, AgentKind::codex, AgentBrand::deepseek, "fix it");
  launches->attachTmuxSession("l1", "codex-093015");
  launches->attachSession("l1", "s-found");
  const auto& reached = container_->read(newSessionReachingProvider)->at("l1");
  EXPECT_EQ(reached.tmuxSessionName, "codex-093015");
  EXPECT_EQ(reached.agentSessionId, "s-found");
  EXPECT_EQ(reached.projectPath, "/work/app");
  // Restore priorities are kept by host and path, not by project id.
  const ProjectKey project{"h", "/work/app"};
  EXPECT_EQ(container_->read(sessionRestorePriorityProvider)->at(project).front(), "s-found");

  launches->remove("l1");
  // A session id that arrives after the launch was removed must neither bring the launch back nor
  // push s-found from the front of the list.
  launches->attachSession("l1", "s-late");
  EXPECT_FALSE(container_->read(newSessionReachingProvider)->contains("l1"));
  EXPECT_EQ(container_->read(sessionRestorePriorityProvider)->at(project).front(), "s-found")
      << "a removed launch records no restore priority";
}

}  // namespace
}  // namespace vessa
