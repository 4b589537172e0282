/*
 * Covers what a terminal pane shows when it has no tmux session of its own to display, and what
 * its buttons do. Two table tests call plain functions: one turns the owner, the tmux presence and
 * the grace period into an icon, a text and buttons, the other picks the session name for the
 * attach command after a takeover. The remaining tests use a provider container with a real tab
 * list and step time with advance(), so that the model's timer and its actions on tabs and
 * preferences can be followed through to their results.
 */
#include "state/terminal_attach/no_tmux_placeholder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/host_sessions/tmux_session_control.h"
#include "domain/observation/agent_tmux_routing.h"
#include "state/agent_control/bridge_takeover.h"
#include "state/session_list/detail_view_resolution.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "support/english_texts.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Sets just these three fields. The others keep their defaults, including `agent`, which the chat
// test passes on as it is.
AgentSessionRef agentSession(std::string id, std::optional<std::string> title = std::nullopt,
                             std::optional<std::string> runtimeId = std::nullopt) {
  AgentSessionRef ref;
  ref.id = std::move(id);
  ref.title = std::move(title);
  ref.runtimeId = std::move(runtimeId);
  return ref;
}

// Expected buttons are written out whole, so a view matches only if id, label, icon, style and
// action all agree.
const NoTmuxButton openChat{"open-chat", "Open chat", NoTmuxIcon::chat, NoTmuxButtonStyle::transparent,
                            NoTmuxAction::openChat};
const NoTmuxButton resume{"resume-chat", "Resume in terminal", NoTmuxIcon::play, NoTmuxButtonStyle::primary,
                          NoTmuxAction::resumeInTerminal};
const NoTmuxButton retry{"retry-presence", "Retry", NoTmuxIcon::refresh, NoTmuxButtonStyle::primary,
                         NoTmuxAction::retry};
// The owner's button changes its label alone; its id and action are the same whether or not the
// tmux session name is known.
NoTmuxButton openOwner(std::string label) {
  return {"open-live-session", std::move(label), NoTmuxIcon::openInNew, NoTmuxButtonStyle::primary,
          NoTmuxAction::openLiveOwner};
}

TEST(NoTmuxPlaceholderTest, an_owner_wins_then_a_dead_session_then_the_check) {
  struct Case {
    const char* name;
    std::optional<AgentSessionRef> owner;
    // Matters for the owner's button label: "Open live session" when known, "Open continued chat"
    // when not.
    bool sessionNameKnown;
    TmuxPresence presence;
    bool graceExpired;
    NoTmuxPlaceholderView view;
  };
  // The order of precedence is owner, then dead, then the grace period. An owner wins even over a
  // dead session or an expired period, and dead does not wait for the period to end. Live and
  // unknown are treated alike: a spinner without buttons until the period ends, then the failure
  // with a retry. An empty title counts as none, so the id stands in, cut to 8 characters:
  // "7f3e9a21-0000" becomes "7f3e9a21", while "ab12" is shorter and stays whole.
  const std::vector<Case> cases = {
      {"an owner with a title and a known tmux session",
       agentSession("7f3e9a21-0000", "Fix the build"),
       true,
       TmuxPresence::dead,
       false,
       {NoTmuxIndicator::terminalIcon, "Live terminal moved to Fix the build.", {openOwner("Open live session")}}},
      {"an owner without a title goes by its id's first 8 characters",
       agentSession("7f3e9a21-0000"),
       false,
       TmuxPresence::unknown,
       false,
       {NoTmuxIndicator::terminalIcon, "Live terminal moved to 7f3e9a21.", {openOwner("Open continued chat")}}},
      {"a short id is whole",
       agentSession("ab12", ""),
       false,
       TmuxPresence::live,
       true,
       {NoTmuxIndicator::terminalIcon, "Live terminal moved to ab12.", {openOwner("Open continued chat")}}},
      {"dead shows at once",
       std::nullopt,
       false,
       TmuxPresence::dead,
       false,
       {NoTmuxIndicator::terminalIcon, "This session isn't running in a terminal.", {openChat, resume}}},
      {"unknown within the grace period is checking",
       std::nullopt,
       false,
       TmuxPresence::unknown,
       false,
       {NoTmuxIndicator::spinner, "Checking for a live terminal…", {}}},
      {"live within the grace period is checking",
       std::nullopt,
       false,
       TmuxPresence::live,
       false,
       {NoTmuxIndicator::spinner, "Checking for a live terminal…", {}}},
      {"unknown after the grace period failed",
       std::nullopt,
       false,
       TmuxPresence::unknown,
       true,
       {NoTmuxIndicator::terminalIcon, "Couldn't check this session's terminal.", {openChat, retry}}},
      {"live after the grace period failed",
       std::nullopt,
       false,
       TmuxPresence::live,
       true,
       {NoTmuxIndicator::terminalIcon, "Couldn't check this session's terminal.", {openChat, retry}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(noTmuxPlaceholderView(*test::english, c.owner, c.sessionNameKnown, c.presence, c.graceExpired), c.view);
  }
}

TEST(NoTmuxPlaceholderTest, a_resumed_session_attaches_to_the_tmux_session_the_takeover_used) {
  struct Case {
    const char* name;
    std::optional<AgentSessionRef> session;
    std::optional<std::string> answered;
    std::optional<std::string> command;
  };
  // The name is the answered one if it is not empty, then one made from the runtime id, then one
  // made from the session id. The answered name is used as it stands; the ids go through
  // agentTmuxSessionName first. Expected commands come from the same helper functions, so the rows
  // fix which name is chosen, not how the command is spelled.
  const std::vector<Case> cases = {
      {"the answered name", agentSession("5d2a0b6f-9c1e", std::nullopt, "r9b8c7d6e5"), "vc-chosen",
       attachShellCommand("/srv/app", "vc-chosen")},
      {"an empty answer falls back to the runtime id", agentSession("5d2a0b6f-9c1e", std::nullopt, "r9b8c7d6e5"), "",
       attachShellCommand("/srv/app", agentTmuxSessionName("r9b8c7d6e5"))},
      {"no runtime id falls back to the session id", agentSession("5d2a0b6f-9c1e"), std::nullopt,
       attachShellCommand("/srv/app", agentTmuxSessionName("5d2a0b6f-9c1e"))},
      {"a tab without an agent session", std::nullopt, "vc-chosen", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenTab tab;
    tab.path = "/srv/app";
    tab.agentSession = c.session;
    EXPECT_EQ(resumedAttachCommand(tab, TakeoverResult{true, c.answered}), c.command);
  }
}

// The real tab list over a real database in a temporary directory.
class NoTmuxPlaceholderModelTest : public test::ProjectsTest<> {
 protected:
  // The tab list is read from the container, so the open tabs' controllers are disposed before the
  // base class tears down.
  void TearDown() override {
    for (const auto& open : container_->read(tabsProvider)->tabs) open->controller->dispose();
    test::ProjectsTest<>::TearDown();
  }

  // A tab for session 5d2a0b6f whose live terminal belongs to another session, 7f3e9a21. The path
  // is left to the caller because opening the owner depends on it.
  OpenTab agentTab(std::optional<std::string> path) {
    OpenTab tab;
    tab.id = "h1/agent:claude:5d2a0b6f";
    tab.hostId = "h1";
    tab.projectId = "p1";
    tab.path = std::move(path);
    tab.agentSession = agentSession("5d2a0b6f");
    tab.liveTerminalOwner = agentSession("7f3e9a21", "Fix the build");
    tab.liveTerminalSessionName = "vc-7f3e9a21";
    tab.controller = controller_;
    return tab;
  }
  TabsNotifier& tabs() { return *container_->read(tabsProvider.notifier()); }
  // Returns a copy of the list with shared ownership, so the tabs stay valid if the list changes
  // later.
  std::vector<std::shared_ptr<const OpenTab>> openTabs() { return container_->read(tabsProvider)->tabs; }

  std::shared_ptr<TerminalSessionController> controller_ =
      std::make_shared<TerminalSessionController>(std::nullopt, nullptr, false);
};

TEST_F(NoTmuxPlaceholderModelTest, checking_lasts_twelve_seconds_from_creation_and_from_each_retry) {
  int rebuilds = 0;
  auto model = std::make_unique<NoTmuxPlaceholderModel>([&] { ++rebuilds; });
  // Stopping one millisecond short pins the limit: not expired at 11.999 seconds, expired at 12.
  advance(seconds(12) - milliseconds(1));
  EXPECT_FALSE(model->graceExpired());
  advance(milliseconds(1));
  EXPECT_TRUE(model->graceExpired());
  EXPECT_EQ(rebuilds, 1);

  // A retry goes back to checking at once and waits a whole period again.
  model->retry(*container_, agentTab(std::nullopt));
  EXPECT_FALSE(model->graceExpired());
  EXPECT_EQ(rebuilds, 2);
  advance(seconds(11));
  // This retry comes 11 seconds into the period. After 11 more, 22 have passed since the first
  // retry, so a timer left running from it would have expired by now.
  model->retry(*container_, agentTab(std::nullopt));
  advance(seconds(11));
  EXPECT_FALSE(model->graceExpired()) << "the earlier period was cancelled by the retry";
  advance(seconds(1));
  EXPECT_TRUE(model->graceExpired());
  // One rebuild for the first expiry, one for each of the two retries, and one for the last
  // expiry.
  EXPECT_EQ(rebuilds, 4);

  // Gone before its period ends, it is never asked to rebuild.
  model->retry(*container_, agentTab(std::nullopt));
  model.reset();
  advance(seconds(30));
  // The fifth rebuild is the retry's own. Destroying the model must stop its timer, or the 30
  // seconds would add a sixth.
  EXPECT_EQ(rebuilds, 5);
}

TEST_F(NoTmuxPlaceholderModelTest, the_live_owner_opens_only_with_a_project_path) {
  EXPECT_FALSE(NoTmuxPlaceholderModel::openLiveOwner(tabs(), agentTab(std::nullopt)));
  auto withoutOwner = agentTab("/srv/app");
  // The path is present this time, so the missing owner alone must cause the refusal.
  withoutOwner.liveTerminalOwner.reset();
  EXPECT_FALSE(NoTmuxPlaceholderModel::openLiveOwner(tabs(), withoutOwner));
  EXPECT_TRUE(openTabs().empty());

  EXPECT_TRUE(NoTmuxPlaceholderModel::openLiveOwner(tabs(), agentTab("/srv/app")));
  const auto opened = openTabs();
  ASSERT_EQ(opened.size(), 1u);
  // The new tab belongs to the owner's session, while its path and project are taken from the tab
  // that asked.
  EXPECT_EQ(opened[0]->sessionId, "7f3e9a21");
  EXPECT_EQ(opened[0]->path, "/srv/app");
  EXPECT_EQ(opened[0]->projectId, "p1");
  // The owner's tmux session already runs under a known name, so the command attaches to that one
  // rather than deriving a name from the id.
  EXPECT_EQ(opened[0]->controller->attachCommand().value(), attachExistingShellCommand("vc-7f3e9a21"));
}

// The session's own choice of the terminal, made with the operation bar's
// switch, would keep the pane on the placeholder after a device-wide change.
TEST_F(NoTmuxPlaceholderModelTest, open_chat_shows_the_chat_over_the_sessions_own_choice) {
  const OpenTab tab = agentTab("/srv/app");
  // Records a choice of the terminal for this very session, which openChat has to overcome.
  container_->read(detailViewOverrideProvider.notifier())
      ->record(tab.agentSession->agent, tab.agentSession->id, DetailViewMode::terminal);
  NoTmuxPlaceholderModel::openChat(*container_, tab);
  // Lets the work started by openChat settle before the providers are read.
  runUntilIdle();
  const auto resolved = resolveDetailView(tab, container_->read(devicePreferencesProvider)->detailViewMode,
                                          *container_->read(detailViewOverrideProvider), TmuxPresence::dead);
  EXPECT_EQ(resolved.mode, DetailViewMode::chat);
  // The device-wide preference must change as well, not just the view of this one session.
  EXPECT_EQ(container_->read(devicePreferencesProvider)->detailViewMode, DetailViewMode::chat);
}

}  // namespace
}  // namespace vessa
