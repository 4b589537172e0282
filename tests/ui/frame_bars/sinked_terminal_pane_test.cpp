/*
 * Measures how far the pane pushes the bottom of its detail below the window's edge, and when it
 * must not. The pane is 400 high, so the detail's allocated height is 400 plus the sink in effect:
 * 520 for the stored 120. The sink depends on the stored preferences, the current tab's agent, a
 * drag preview and the account surface, which the tests change one after another. Easing runs on
 * the virtual clock moved by advance(), while pumpUntil() gives GTK real time to lay out.
 */
#include "ui/frame_bars/sinked_terminal_pane.h"

#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>

#include "state/navigation/nav_context.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

// The pane around a plain detail over a real database; the navigation shows
// the session "s-1", whose tab's connection is still being opened.
class SinkedTerminalPaneTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_),
        navFinalProvider.overrideWith([](Ref) {
          NavContext context;
          context.activeProjectId = "p-demo";
          context.activeNavItemKind = "project";
          context.selectedSessionKind = "agent";
          context.selectedSessionId = "s-1";
          return std::make_shared<const NavContext>(context);
        })});
    // The listener does nothing; it keeps the preferences listened to between the separate reads
    // of a test, until TearDown closes it.
    keepPreferences_ = container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {});
    detail_ = std::make_unique<Gtk::Label>("detail");
    pane_ = std::make_unique<ui::SinkedTerminalPane>(*container_, *detail_);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(500, 400);
    window_->add(*pane_);
    window_->show_all();
    // The window system sizes the window in its own time, and the height checks below count from
    // this 400.
    ASSERT_TRUE(pumpUntil([&] { return pane_->get_allocated_height() == 400; }));
  }
  void TearDown() override {
    // Tear-down also runs after a skipped set-up, when there is no container.
    if (container_) {
      for (const auto& tab : container_->read(tabsProvider)->tabs) tab->controller->dispose();
    }
    // The window lets go of the pane first, then the pane goes while the container and the detail
    // it refers to still exist.
    window_.reset();
    pane_.reset();
    keepPreferences_.close();
    runUntilIdle();
    container_.reset();
    // Work outside the loop has to end before the fixture's members, the directory among them, are
    // destroyed.
    runUntil([&] { return loop().externalWork() == 0; });
  }
  void openTab(AgentKind agent) {
    // The id equals the session selected in the navigation, which is what makes this tab the
    // current one.
    container_->read(tabsProvider.notifier())
        ->openAgentSession("tmux attach -t =fix", nullptr, "box", "p-demo", "/w/demo",
                           AgentSessionRef{.agent = agent, .id = "s-1"});
  }
  void store(bool terminalView) {
    // Both agents get the same 120, so a codex tab that does not sink cannot be explained by a
    // missing entry.
    const auto controls = TerminalControlsPrefs().copyWith({.claudeKbDown = {{true, 120}}, .codexKbDown = {{true, 120}}});
    auto notifier = container_->read(devicePreferencesProvider.notifier());
    auto stored = notifier->setTerminalControls(controls);
    auto mode = notifier->setDetailViewMode(terminalView ? DetailViewMode::terminal : DetailViewMode::chat);
    ASSERT_TRUE(pumpUntil([&] {
      auto prefs = container_->read(devicePreferencesProvider);
      return prefs->terminalControls == controls && (prefs->detailViewMode == DetailViewMode::terminal) == terminalView;
    }));
  }
  // Lets GTK lay the pane out at the virtual time reached.
  bool detailHeightIs(int height) { return pumpUntil([&] { return detail_->get_allocated_height() == height; }); }

  test::TempDir directory_;
  std::unique_ptr<ProviderContainer> container_;
  ProviderSubscription keepPreferences_;
  // Declared before the pane, so that it is destroyed after the pane that refers to it.
  std::unique_ptr<Gtk::Label> detail_;
  std::unique_ptr<ui::SinkedTerminalPane> pane_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(SinkedTerminalPaneTest, a_claude_terminal_eases_to_its_sink_and_follows_a_drag_at_once) {
  store(true);
  openTab(AgentKind::claude);
  // sink() gives the target at once; the height is what eases towards it.
  ASSERT_TRUE(pumpUntil([&] { return pane_->sink() == TerminalSink{120, false}; }));
  ASSERT_TRUE(detailHeightIs(400)) << "the move has not begun";
  advance(std::chrono::milliseconds(75));
  // Just the bounds are checked at 75 of the 150 ms, so the shape of the easing stays free.
  EXPECT_TRUE(pumpUntil([&] {
    const int height = detail_->get_allocated_height();
    return height > 400 && height < 520;
  })) << "half way it is on its way";
  advance(std::chrono::milliseconds(75));
  EXPECT_TRUE(detailHeightIs(520)) << "150 ms in, the bottom 120 lie below the edge";

  pane_->setPreview(300);
  EXPECT_TRUE(detailHeightIs(700)) << "a drag shows at once";
  pane_->setPreview(std::nullopt);
  // The clock has not moved since the preview ended, so the detail is still at 400 + 300.
  EXPECT_TRUE(pumpUntil([&] { return detail_->get_allocated_height() == 700; }));
  advance(std::chrono::milliseconds(150));
  EXPECT_TRUE(detailHeightIs(520)) << "the end of the drag eases back to the stored amount";
}

TEST_F(SinkedTerminalPaneTest, codex_tabs_chat_views_and_the_account_surface_never_sink) {
  store(true);
  openTab(AgentKind::codex);
  // The tab itself is awaited, since an empty sink could be seen before the tab is there.
  ASSERT_TRUE(pumpUntil([&] { return container_->read(currentTabProvider)->has_value(); }));
  pane_->setPreview(200);
  EXPECT_EQ(pane_->sink(), TerminalSink{}) << "whatever the codex entries say";
  EXPECT_TRUE(detailHeightIs(400));

  // Both tabs carry the session id "s-1", so the codex one is closed before the claude one opens.
  container_->read(tabsProvider.notifier())->close(container_->read(tabsProvider)->tabs.front()->id);
  pane_->setPreview(std::nullopt);
  openTab(AgentKind::claude);
  ASSERT_TRUE(pumpUntil([&] { return pane_->sink() == TerminalSink{120, false}; }));
  pane_->setAccountSurface(true);
  EXPECT_EQ(pane_->sink(), TerminalSink{});
  pane_->setAccountSurface(false);
  EXPECT_EQ(pane_->sink(), (TerminalSink{120, false}));
  // The stored amount stays 120; the view mode alone takes the sink away.
  store(false);
  EXPECT_TRUE(pumpUntil([&] { return pane_->sink() == TerminalSink{}; })) << "chat view";
}

}  // namespace
}  // namespace vessa
