/*
 * Drives the detail side of a real shell through stored navigation, open tabs and the saved chat
 * or terminal preference, and checks which view it shows and when it attaches a tab's terminal. A
 * test changes the state and then pumps until the pane has followed, because the pane reacts later
 * than the write. The tabs own the terminal controllers, and a controller has to outlive every
 * switch between the views. The attach key tells which terminal the pane has attached, if there is
 * one.
 */
#include "ui/frame/detail_pane.h"

#include <gtest/gtest.h>

#include <chrono>

#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/shell_nav.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "ui/chat_screen/chat_screen.h"
#include "ui/frame/app_shell_fixture.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/terminal/terminal_screen.h"
#include "ui/terminal_attach/no_tmux_placeholder.h"
#include "ui/terminal_attach/terminal_conn_banner.h"
#include "ui/timeline/restoring_session_pane.h"

namespace vessa {
namespace {

class DetailPaneTest : public test::AppShellTest {
 protected:
  // Signed out the account's surface takes the detail side, so the pane
  // holds its views without showing them; signed in, it shows them.
  void openProject(bool signedIn = false) {
    open(signedIn, 1000);
    // The project goes under the profile that matches the sign-in state, and it is stored before
    // the selection below names it.
    run(container_->read(databaseProvider)
            ->upsertProject({"p1", "App", "local", "/w/app", std::nullopt, std::nullopt},
                            signedIn ? "user-1" : "local", false));
    run(container_->read(shellNavProvider.notifier())->selectProject("p1"));
  }
  ui::DetailPane& pane() { return shell().detail(); }
  TabsNotifier& tabs() { return *container_->read(tabsProvider.notifier()); }
  // The tmux name is vc- and the first eight characters of the session id: s1abcdef99 gives
  // vc-s1abcdef. The tests look for that name in the attach key, so the two strings have to change
  // together.
  void openAgentTab() {
    tabs().openAgentSession("tmux attach -t =vc-s1abcdef", nullptr, "local", "p1", "/w/app",
                            AgentSessionRef{.agent = AgentKind::codex, .id = "s1abcdef99", .title = "Fix it"});
  }
  // Returns once the preference reads back as the new mode, not once the pane has changed its
  // view; callers wait for that themselves. A failed ASSERT leaves only this helper, and the test
  // goes on after it.
  void storeView(DetailViewMode mode) {
    auto stored = container_->read(devicePreferencesProvider.notifier())->setDetailViewMode(mode);
    ASSERT_TRUE(pumpUntil([&] { return preferences().detailViewMode == mode; }));
  }
  // The controllers are disposed while the container that holds the tabs is still there, so this
  // comes before the base teardown. Without a container there are no tabs to go through.
  void TearDown() override {
    if (container_) {
      for (const auto& tab : container_->read(tabsProvider)->tabs) tab->controller->dispose();
    }
    AppShellTest::TearDown();
  }
};

// Three sources compete for the pane: a recorded draft gives the launcher, a recorded agent
// session without a tab gives the restoring pane, and an open tab beats both.
TEST_F(DetailPaneTest, shows_the_launcher_place_then_the_restoring_placeholder_then_the_tab) {
  openProject();
  auto& writer = *container_->read(activeNavigationWriterProvider);
  run(writer.record("p1", "new", "draft-1"));
  ASSERT_TRUE(pumpUntil([&] { return pane().content().kind == DetailPaneChoiceKind::launcher; }));
  EXPECT_TRUE(pane().launcherArea().get_visible());
  EXPECT_FALSE(pane().terminalArea().get_visible());

  // This is the id that openAgentTab uses, so the placeholder stands for the very session whose
  // tab opens next.
  run(writer.record("p1", "agent", "s1abcdef99"));
  ASSERT_TRUE(pumpUntil([&] { return pane().restoring() != nullptr; }));
  EXPECT_TRUE(pane().restoring()->get_visible());
  EXPECT_FALSE(pane().launcherArea().get_visible());

  openAgentTab();
  ASSERT_TRUE(pumpUntil([&] { return pane().chat() != nullptr; })) << "the tab wins over the selection";
  EXPECT_EQ(pane().restoring(), nullptr);
  EXPECT_FALSE(pane().terminalArea().get_visible());
}

TEST_F(DetailPaneTest, switching_chat_and_terminal_keeps_the_controller_attached_once) {
  openProject();
  storeView(DetailViewMode::chat);
  openAgentTab();
  // Kept for comparison by identity: if a switch of view built a new connection, the tab would
  // hold another controller than this one.
  const auto controller = container_->read(tabsProvider)->tabs.at(0)->controller;
  // Has to be read before anything pumps, since the pane turns it on a frame later.
  EXPECT_FALSE(controller->attachImmediately()) << "opened without attaching";
  ASSERT_TRUE(pumpUntil([&] { return pane().chat() != nullptr && controller->attachImmediately(); }))
      << "the pane attaches the tab's terminal a frame later";
  // The key is the tab's id, a newline and the tmux session name. The = in front of the name in
  // the attach command is not part of it.
  EXPECT_EQ(pane().attachKey(), container_->read(tabsProvider)->tabs.at(0)->id + "\nvc-s1abcdef");
  EXPECT_TRUE(pane().chatFade().get_visible()) << "the chat's top edge fades in";

  storeView(DetailViewMode::terminal);
  ASSERT_TRUE(pumpUntil([&] { return pane().chat() == nullptr && pane().terminalArea().get_visible(); }));
  ASSERT_NE(pane().banner(), nullptr);
  EXPECT_TRUE(pumpUntil([&] { return pane().banner()->progressLine() != nullptr; }))
      << "the tab's own banner: its connection is still to come";
  EXPECT_EQ(pane().placeholder(), nullptr) << "with an attach command the terminal shows";
  EXPECT_TRUE(pane().terminalScreen().get_visible());
  EXPECT_FALSE(pane().chatFade().get_visible()) << "no fade over the terminal";
  EXPECT_EQ(container_->read(tabsProvider)->tabs.at(0)->controller, controller) << "no new connection";
  EXPECT_FALSE(controller->isDisposed());

  // The way back counts too: after chat, terminal and chat again the tab must still hold the first
  // controller.
  storeView(DetailViewMode::chat);
  ASSERT_TRUE(pumpUntil([&] { return pane().chat() != nullptr && !pane().terminalArea().get_visible(); }));
  EXPECT_EQ(container_->read(tabsProvider)->tabs.at(0)->controller, controller);
}

// This tab comes without an agent session, so there is no chat for it, and the pane goes to the
// terminal although the test stores no view mode.
TEST_F(DetailPaneTest, a_plain_tmux_tab_keeps_its_status_view_and_schedules_no_attach) {
  openProject();
  tabs().openOrSelect(std::string("tmux new -A -s build"), nullptr, "local", "p1", "build", "build");
  ASSERT_TRUE(pumpUntil([&] { return pane().banner() != nullptr && pane().banner()->get_visible(); }));
  EXPECT_NE(pane().banner()->progressLine(), nullptr) << "its connection is still to come";
  EXPECT_TRUE(pane().terminalScreen().get_visible());
  EXPECT_EQ(pane().placeholder(), nullptr);
  EXPECT_EQ(pane().chat(), nullptr);
  EXPECT_EQ(pane().attachKey(), std::nullopt);
}

// Opened from the session list of a project whose agent is not in tmux: the
// terminal view has nothing to attach to until the agent is resumed there.
TEST_F(DetailPaneTest, an_agent_tab_without_a_tmux_session_shows_the_placeholder_until_it_gets_one) {
  // Signed in, because the test waits for the placeholder to be mapped, which needs every widget
  // above it to be on screen as well.
  openProject(true);
  storeView(DetailViewMode::chat);
  tabs().openAgentSession(std::nullopt, nullptr, "local", "p1", "/w/app",
                          AgentSessionRef{.agent = AgentKind::codex, .id = "s1abcdef99", .title = "Fix it"});
  ASSERT_TRUE(pumpUntil([&] { return pane().chat() != nullptr; }));
  EXPECT_EQ(pane().placeholder(), nullptr) << "none while the chat shows";

  storeView(DetailViewMode::terminal);
  ASSERT_TRUE(pumpUntil([&] { return pane().placeholder() != nullptr && pane().placeholder()->get_mapped(); }));
  // Kept to tell the same widget from a rebuilt one. The pane drops the placeholder once an attach
  // command is set, so the pointer is not used after that.
  auto* placeholder = pane().placeholder();
  EXPECT_FALSE(pane().terminalScreen().get_visible()) << "in place of the terminal";
  EXPECT_NE(pane().banner()->progressLine(), nullptr) << "above it, the tab still waits for its connection";
  // The placeholder has no buttons until its check is over. Buttons therefore mark a finished
  // check, and an empty list marks one that has only begun.
  advance(std::chrono::seconds(12));
  ASSERT_TRUE(pumpUntil([&] { return !placeholder->buttons().empty(); }));

  storeView(DetailViewMode::chat);
  ASSERT_TRUE(pumpUntil([&] { return pane().chat() != nullptr; }));
  storeView(DetailViewMode::terminal);
  ASSERT_TRUE(pumpUntil([&] { return pane().chat() == nullptr && placeholder->get_mapped(); }));
  EXPECT_EQ(pane().placeholder(), placeholder) << "kept off stage with the terminal, its check not begun again";
  EXPECT_FALSE(placeholder->buttons().empty());

  const auto controller = container_->read(tabsProvider)->tabs.at(0)->controller;
  // The command is set on the tab's existing controller, so the pane has to notice a change within
  // the same tab.
  controller->setAttachCommand("tmux attach -t =vc-s1abcdef");
  ASSERT_TRUE(pumpUntil([&] { return pane().placeholder() == nullptr && pane().terminalScreen().get_visible(); }))
      << "the terminal takes its place";
  EXPECT_EQ(pane().attachKey(), container_->read(tabsProvider)->tabs.at(0)->id + "\nvc-s1abcdef");

  // Without the command the placeholder returns as a new widget. Its empty button list is read at
  // once, before its own check can end.
  controller->setAttachCommand(std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return pane().placeholder() != nullptr; }));
  EXPECT_TRUE(pane().placeholder()->buttons().empty()) << "a new placeholder checks again";
}

}  // namespace
}  // namespace vessa
