#include "ui/frame/detail_pane.h"

#include <gtest/gtest.h>

#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/shell_nav.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "ui/chat_screen/chat_screen.h"
#include "ui/frame/app_shell_fixture.h"
#include "ui/timeline/restoring_session_pane.h"

namespace vessa {
namespace {

class DetailPaneTest : public test::AppShellTest {
 protected:
  void openProject() {
    open(false, 1000);
    run(container_->read(databaseProvider)
            ->upsertProject({"p1", "App", "local", "/w/app", std::nullopt, std::nullopt}, "local", false));
    run(container_->read(shellNavProvider.notifier())->selectProject("p1"));
  }
  ui::DetailPane& pane() { return shell().detail(); }
  TabsNotifier& tabs() { return *container_->read(tabsProvider.notifier()); }
  void openAgentTab() {
    tabs().openAgentSession("tmux attach -t =vc-s1abcdef", nullptr, "local", "p1", "/w/app",
                            AgentSessionRef{.agent = AgentKind::codex, .id = "s1abcdef99", .title = "Fix it"});
  }
  void storeView(DetailViewMode mode) {
    auto stored = container_->read(devicePreferencesProvider.notifier())->setDetailViewMode(mode);
    ASSERT_TRUE(pumpUntil([&] { return preferences().detailViewMode == mode; }));
  }
  void TearDown() override {
    if (container_) {
      for (const auto& tab : container_->read(tabsProvider)->tabs) tab->controller->dispose();
    }
    AppShellTest::TearDown();
  }
};

TEST_F(DetailPaneTest, shows_the_launcher_place_then_the_restoring_placeholder_then_the_tab) {
  openProject();
  auto& writer = *container_->read(activeNavigationWriterProvider);
  run(writer.record("p1", "new", "draft-1"));
  ASSERT_TRUE(pumpUntil([&] { return pane().content().kind == DetailPaneChoiceKind::launcher; }));
  EXPECT_TRUE(pane().launcherArea().get_visible());
  EXPECT_FALSE(pane().terminalArea().get_visible());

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
  const auto controller = container_->read(tabsProvider)->tabs.at(0)->controller;
  EXPECT_FALSE(controller->attachImmediately()) << "opened without attaching";
  ASSERT_TRUE(pumpUntil([&] { return pane().chat() != nullptr && controller->attachImmediately(); }))
      << "the pane attaches the tab's terminal a frame later";
  EXPECT_EQ(pane().attachKey(), container_->read(tabsProvider)->tabs.at(0)->id + "\nvc-s1abcdef");
  EXPECT_TRUE(pane().chatFade().get_visible()) << "the chat's top edge fades in";

  storeView(DetailViewMode::terminal);
  ASSERT_TRUE(pumpUntil([&] { return pane().chat() == nullptr && pane().terminalArea().get_visible(); }));
  EXPECT_EQ(pane().title().get_text(), "Fix it");
  EXPECT_FALSE(pane().chatFade().get_visible()) << "no fade over the terminal";
  EXPECT_EQ(container_->read(tabsProvider)->tabs.at(0)->controller, controller) << "no new connection";
  EXPECT_FALSE(controller->isDisposed());

  storeView(DetailViewMode::chat);
  ASSERT_TRUE(pumpUntil([&] { return pane().chat() != nullptr && !pane().terminalArea().get_visible(); }));
  EXPECT_EQ(container_->read(tabsProvider)->tabs.at(0)->controller, controller);
}

TEST_F(DetailPaneTest, a_plain_tmux_tab_keeps_its_status_view_and_schedules_no_attach) {
  openProject();
  tabs().openOrSelect(std::string("tmux new -A -s build"), nullptr, "local", "p1", "build", "build");
  ASSERT_TRUE(pumpUntil([&] { return pane().title().get_visible(); }));
  EXPECT_EQ(pane().title().get_text(), "build");
  EXPECT_EQ(pane().chat(), nullptr);
  EXPECT_EQ(pane().attachKey(), std::nullopt);
}

}  // namespace
}  // namespace vessa
