/*
 * Shows the placeholder of an agent tab in a real GTK window and checks its message, its buttons
 * and what a tap on them does. The state on screen follows from three inputs: the catalog stored
 * for the host, the time since the check began and the owner given to the tab. A test sets these
 * up, shows the widget and pumps the main loop until the expected state is there, since changes
 * reach the widget through providers rather than at once. Time is moved by hand, so the 12-second
 * check is measured to the millisecond.
 */
#include "ui/terminal_attach/no_tmux_placeholder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/host_sessions/tmux_session_control.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "support/log_capture.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "attach_views.h"
#include "../../state/projects/projects_fixture.h"

namespace vessa {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

using test::claudeSession;
constexpr const char* kHost = test::kAttachHost;
constexpr const char* kPath = test::kAttachPath;

// The placeholder of an agent tab of a host that cannot be reached, over the
// real providers and database, whose session catalog tells whether the
// agent runs in tmux: not listed, the host's answer is still unknown; listed
// without a tmux session, the agent is not in one.
class NoTmuxPlaceholderViewTest : public test::ProjectsTest<test::GtkTest> {
 protected:
  // The placeholder goes first because it was built on the container, the window's theme and a raw
  // pointer to the overlay. Tabs that a test opened through the container have controllers of
  // their own, so these are disposed while the container can still be read, before the base class
  // tears down.
  void TearDown() override {
    placeholder_.reset();
    window_.reset();
    overlay_.reset();
    controller_->dispose();
    if (container_) {
      for (const auto& tab : container_->read(tabsProvider)->tabs) tab->controller->dispose();
    }
    ProjectsTest::TearDown();
  }

  // Leaving out the path gives the tab kPath; passing std::nullopt gives it no project path at
  // all. An owner makes the placeholder point to that other session, and ownerTmuxName is the tmux
  // session its live terminal is attached by.
  std::shared_ptr<const OpenTab> agentTab(std::optional<AgentSessionRef> owner = std::nullopt,
                                          std::optional<std::string> ownerTmuxName = std::nullopt,
                                          std::optional<std::string> path = std::string(kPath)) {
    return test::agentTabOf(controller_, session_, std::move(owner), std::move(ownerTmuxName), std::move(path));
  }
  // The agent's session listed for its host, none of it in tmux.
  void listWithoutTmux() {
    run(database().applyHostCatalogRefresh(test::catalogWithoutTmux(session_), kHost, {}));
  }
  // Without withOverlay the placeholder gets a null overlay, and its resume button cannot be
  // pressed. A test that shows a second placeholder resets placeholder_ and window_ first, so that
  // the old widget leaves its window before that window is destroyed.
  void showPlaceholder(std::shared_ptr<const OpenTab> tab, bool withOverlay = false) {
    window_ = std::make_unique<test::AttachViewWindow>(AppTheme::light(defaultThemeSeed));
    if (withOverlay) {
      overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), window_->theme(), "OK");
    }
    placeholder_ = std::make_unique<ui::NoTmuxPlaceholder>(*container_, L10nContext(), window_->theme(), overlay_.get(),
                                                           std::move(tab));
    window_->show(*placeholder_, true);
  }
  bool shows(const std::function<bool()>& done) { return pumpUntil(done); }
  // There is a spinner only during a check, hence the null test before asking whether it is
  // mapped.
  bool checking() { return placeholder_->spinner() != nullptr && placeholder_->spinner()->get_mapped(); }
  // The buttons' accessible names, once each is laid out below the one
  // before it; none when they are not one above the other.
  std::optional<std::vector<std::string>> buttonColumn() {
    std::vector<std::string> names;
    // Starts at -1 so that a first button at y = 0 still counts as below.
    int below = -1;
    for (auto* button : placeholder_->buttons()) {
      if (!button->get_mapped()) return std::nullopt;
      int x = 0, y = 0;
      button->translate_coordinates(*placeholder_, 0, 0, x, y);
      if (y <= below) return std::nullopt;
      // The last pixel row of this button: one at y = 40 and 36 high gives 75, so the next must
      // start at 76 or lower down. Buttons side by side or not yet laid out fail this.
      below = y + button->get_allocated_height() - 1;
      names.push_back(button->get_accessible()->get_name());
    }
    return names;
  }
  // An empty optional never equals a vector, so a column that is not laid out yet reads as "not
  // yet" and the pump goes on. An empty list of names matches only when there are no buttons.
  bool buttonsRead(const std::vector<std::string>& names) { return buttonColumn() == names; }

  test::LogCapture quiet_;
  AgentSessionRef session_ = claudeSession("5d2a0b6f-9c1e-4000-8000-000000000001", "Fix it");
  // Has no attach command and no connection, and does not attach by itself, so an attach command
  // found here later could only come from the placeholder's own actions.
  std::shared_ptr<TerminalSessionController> controller_ =
      std::make_shared<TerminalSessionController>(std::nullopt, nullptr, false);
  std::unique_ptr<test::AttachViewWindow> window_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<ui::NoTmuxPlaceholder> placeholder_;
};

TEST_F(NoTmuxPlaceholderViewTest, each_state_reads_its_message_and_its_buttons_top_to_bottom) {
  struct Case {
    const char* name;
    std::optional<AgentSessionRef> owner;
    bool listed;
    bool graceOver;
    bool spinner;
    std::string message;
    std::vector<std::string> buttons;
  };
  const std::vector<Case> cases = {
      {"checking", std::nullopt, false, false, true, "Checking for a live terminal…", {}},
      {"the check failed", std::nullopt, false, true, false, "Couldn't check this session's terminal.",
       {"Open chat", "Retry"}},
      // Listed from here on.
      {"not in tmux", std::nullopt, true, false, false, "This session isn't running in a terminal.",
       {"Open chat", "Resume in terminal"}},
      {"moved to another session", claudeSession("7f3e9a21-0000", "Fix the build"), true, false, false,
       "Live terminal moved to Fix the build.", {"Open live session"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The catalog stays in the database from one case to the next, so the cases of an unlisted
    // host have to come first.
    if (c.listed) listWithoutTmux();
    showPlaceholder(agentTab(c.owner, c.owner ? std::optional<std::string>("vc-7f3e9a21") : std::nullopt));
    if (c.graceOver) advance(seconds(12));
    // Message and buttons are awaited together, so a moment when only one of them has changed is
    // not taken for the state.
    ASSERT_TRUE(shows([&] { return placeholder_->message().get_text() == c.message && buttonsRead(c.buttons); }))
        << placeholder_->message().get_text();
    EXPECT_EQ(placeholder_->message().get_accessible()->get_name(), c.message);
    EXPECT_EQ(checking(), c.spinner);
    EXPECT_EQ(placeholder_->terminalIcon().get_mapped(), !c.spinner);
    // The widgets and the view's buttons are in the same order, so one index serves both. The key
    // is what button() is asked for in the other tests.
    for (std::size_t index = 0; index < c.buttons.size(); ++index) {
      EXPECT_EQ(placeholder_->buttons()[index]->get_name(), placeholder_->view().buttons[index].key)
          << "found by its key";
    }
    placeholder_.reset();
    window_.reset();
  }
}

TEST_F(NoTmuxPlaceholderViewTest, checking_lasts_12_seconds_and_a_retry_checks_12_more_but_dead_shows_at_once) {
  showPlaceholder(agentTab());
  ASSERT_TRUE(shows([&] { return checking(); }));
  // Stops at 11,999 ms, still checking; the one millisecond after it completes the 12 seconds.
  advance(seconds(12) - milliseconds(1));
  EXPECT_TRUE(checking());
  advance(milliseconds(1));
  ASSERT_TRUE(shows([&] { return buttonsRead({"Open chat", "Retry"}); }));
  EXPECT_FALSE(checking());
  EXPECT_EQ(placeholder_->message().get_text(), "Couldn't check this session's terminal.");

  tapWidget(*placeholder_->button("retry-presence"));
  ASSERT_TRUE(shows([&] { return checking() && placeholder_->buttons().empty(); })) << "back to checking";
  // Counted from the tap: 11 seconds in, the check still runs, and the next second ends it. A
  // limit counted from the first showing would have ended long before.
  advance(seconds(11));
  EXPECT_TRUE(checking()) << "the retry's own 12 seconds";
  advance(seconds(1));
  ASSERT_TRUE(shows([&] { return buttonsRead({"Open chat", "Retry"}); }));

  tapWidget(*placeholder_->button("retry-presence"));
  ASSERT_TRUE(shows([&] { return checking(); }));
  // Written during the second retry without moving the clock, so the change of state can come only
  // from the catalog.
  listWithoutTmux();
  ASSERT_TRUE(shows([&] { return buttonsRead({"Open chat", "Resume in terminal"}); }))
      << "the host's answer does not wait for the grace period";
}

TEST_F(NoTmuxPlaceholderViewTest, open_chat_switches_the_detail_view_to_the_chat) {
  showPlaceholder(agentTab());
  advance(seconds(12));
  ASSERT_TRUE(shows([&] { return buttonsRead({"Open chat", "Retry"}); }));
  // The mode is first set to terminal and seen to be so; otherwise a chat mode that was there from
  // the start would pass for the effect of the tap.
  await(container_->read(devicePreferencesProvider.notifier())->setDetailViewMode(DetailViewMode::terminal));
  const auto viewMode = [&] { return container_->read(devicePreferencesProvider)->detailViewMode; };
  ASSERT_TRUE(runUntil([&] { return viewMode() == DetailViewMode::terminal; }));
  tapWidget(*placeholder_->button("open-chat"));
  EXPECT_TRUE(shows([&] { return viewMode() == DetailViewMode::chat; }));
}

TEST_F(NoTmuxPlaceholderViewTest, the_live_session_opens_in_its_own_tab_only_for_a_tab_with_a_project_path) {
  const auto owner = claudeSession("7f3e9a21-0000", "Fix the build");
  showPlaceholder(agentTab(owner, "vc-7f3e9a21", std::nullopt));
  ASSERT_TRUE(shows([&] { return buttonsRead({"Open live session"}); }));
  tapWidget(*placeholder_->button("open-live-session"));
  // The condition is never true, so this just runs the main loop for 100 ms, in which a tab opened
  // by mistake would appear.
  pumpUntil([] { return false; }, milliseconds(100));
  EXPECT_TRUE(container_->read(tabsProvider)->tabs.empty()) << "nowhere to open it";

  placeholder_.reset();
  window_.reset();
  showPlaceholder(agentTab(owner, "vc-7f3e9a21"));
  ASSERT_TRUE(shows([&] { return buttonsRead({"Open live session"}); }));
  tapWidget(*placeholder_->button("open-live-session"));
  ASSERT_TRUE(shows([&] { return container_->read(tabsProvider)->tabs.size() == 1; }));
  // The new tab carries the owner's session and not session_, and its own controller attaches to
  // the owner's tmux session. TearDown disposes that controller.
  const auto opened = container_->read(tabsProvider)->tabs.front();
  EXPECT_EQ(opened->sessionId, owner.id);
  EXPECT_EQ(opened->path, kPath);
  EXPECT_EQ(opened->controller->attachCommand().value(), attachExistingShellCommand("vc-7f3e9a21"));
}

TEST_F(NoTmuxPlaceholderViewTest, a_resume_that_cannot_reach_the_host_leaves_the_placeholder_as_it_was) {
  // Listed before the placeholder is built, as resuming is offered only once the host's answer
  // says that the agent is not in tmux.
  listWithoutTmux();
  showPlaceholder(agentTab(), true);
  ASSERT_TRUE(shows([&] { return buttonsRead({"Open chat", "Resume in terminal"}); }));
  auto* resume = placeholder_->button("resume-chat");
  ASSERT_TRUE(resume->is_sensitive());
  tapWidget(*resume);
  // Looked up by key again on each turn, so the check does not depend on the button surviving a
  // change of state.
  ASSERT_TRUE(shows([&] { return !placeholder_->button("resume-chat")->is_sensitive(); })) << "one resume at a time";
  auto slot = container_->read(snackBarSlotProvider);
  ASSERT_TRUE(runUntil([&] { return slot->current() != nullptr; }, std::chrono::minutes(1)));
  EXPECT_EQ(slot->current()->kind, SnackBarKind::warning);
  EXPECT_EQ(slot->current()->message, "Host not connected");
  ASSERT_TRUE(shows([&] { return placeholder_->button("resume-chat")->is_sensitive(); })) << "it can be tried again";
  EXPECT_EQ(placeholder_->message().get_text(), "This session isn't running in a terminal.");
  // The failed resume gave the tab's controller no command, so the tab still counts as one without
  // a terminal.
  EXPECT_EQ(controller_->attachCommand().value(), std::nullopt);
}

// Resuming needs the overlay, opening the chat does not: with a null overlay both buttons are
// shown but only the chat one can be pressed.
TEST_F(NoTmuxPlaceholderViewTest, without_an_overlay_to_ask_in_resuming_cannot_be_chosen) {
  listWithoutTmux();
  showPlaceholder(agentTab());
  ASSERT_TRUE(shows([&] { return buttonsRead({"Open chat", "Resume in terminal"}); }));
  EXPECT_FALSE(placeholder_->button("resume-chat")->is_sensitive());
  EXPECT_TRUE(placeholder_->button("open-chat")->is_sensitive());
}

}  // namespace
}  // namespace vessa
