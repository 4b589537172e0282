/*
 * Exercises the terminal bar inside a real window and overlay: keyboard order, the back-to-session
 * hint, the session search, the navigation sync switch and the assist menu. SetUp builds the
 * container, the overlay and the frame context, and a test then calls open() with the frame state
 * it wants, after any preferences it has to prepare. Results are read back from the widgets and
 * from the providers they write to. Delays such as the tooltip's 5 s and the search's 200 ms run
 * on the virtual clock, whereas focus, mapping and layout are awaited in real time.
 */
#include "ui/frame_bars/terminal_op_bar.h"

#include <gtkmm/entry.h>
#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/navigation/nav_context.h"
#include "state/session_search/session_search.h"
#include "state/settings/device_preferences.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/frame_bars/input_assist_menu.h"
#include "ui/frame_bars/nav_sync_button.h"
#include "ui/frame_bars/razu_focus_button.h"
#include "ui/frame_bars/tooltip_flash.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/bars/operation_bar.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/session_list/session_search_field.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// The id matches the navigation's active project, and host and path form the key that query()
// looks up, so these values have to change together.
const ProjectEntry demo{.project = {.id = "p-demo", .name = "demo", .hostId = "box", .path = "/w/demo"}};

// The bar at the bottom of a window over a real database; the navigation
// last showed the agent session "fix-login" of the project.
class TerminalOpBarTest : public test::GtkTest {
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
          context.selectedSessionId = "fix-login";
          return std::make_shared<const NavContext>(context);
        })});
    keepPreferences_ = container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {});
    // The overlay comes before the frame context because the context is built from it.
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), theme_, "OK");
    context_.emplace(ui::FrameContext{*container_, L10nContext{}, theme_, *overlay_, [] { return true; }});
  }
  void open(ui::TerminalOpBarFrameState state) {
    auto* focus = Gtk::make_managed<ui::RazuFocusButton>(*test::english, theme_, ui::RazuFocusActions{});
    // The bar is managed, so the widget tree owns it, and bar_ may be used only while that tree
    // exists.
    bar_ = Gtk::make_managed<ui::TerminalOpBarButtons>(*context_, *focus);
    bar_->setFrameState(std::move(state));
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    content->pack_end(*Gtk::make_managed<ui::OperationBar>(OperationBarConfig{}, theme_, bar_), Gtk::PACK_SHRINK);
    overlay_->add(*content);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(1100, 400);
    window_->add(*overlay_);
    window_->show_all();
    // GTK reports a width of 1 for a widget it has not laid out yet, so a larger one shows that
    // the bar has its place.
    ASSERT_TRUE(pumpUntil([&] { return bar_->get_mapped() && bar_->get_allocated_width() > 1; }));
  }
  void TearDown() override {
    // Open routes are closed while their window still stands. After a skipped set-up there is no
    // overlay.
    if (overlay_) overlay_->closeAll();
    // Taken down from the outside in: the window, the overlay with the bar inside it, the context,
    // and last the container they read from.
    window_.reset();
    overlay_.reset();
    context_.reset();
    keepPreferences_.close();
    // Lets work queued by the closing run while the container is still there.
    runUntilIdle();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }
  ui::AppActionButton& button(const std::string& key) {
    auto* found = bar_->button(key);
    // Throwing fails the test with the missing key instead of dereferencing null.
    if (found == nullptr) throw std::runtime_error("no button " + key);
    return *found;
  }
  std::int64_t hintsLeft() { return *container_->read(backToSessionHintsLeftProvider); }
  std::string query() {
    auto all = container_->read(sessionSearchQueryProvider);
    auto found = all->find(ProjectKey{"box", "/w/demo"});
    // A project without an entry reads as "", the same as a query that was cleared.
    return found == all->end() ? "" : found->second;
  }

  test::TempDir directory_;
  std::function<AppTheme()> theme_ = [] { return AppTheme::light(0xFF4682B4); };
  std::unique_ptr<ProviderContainer> container_;
  ProviderSubscription keepPreferences_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::optional<ui::FrameContext> context_;
  std::unique_ptr<Gtk::Window> window_;
  ui::TerminalOpBarButtons* bar_ = nullptr;
};

TEST_F(TerminalOpBarTest, tab_reaches_every_acting_button_and_each_is_named_by_its_tooltip) {
  open({.entry = demo, .razuFocus = RazuFocus::none});
  std::vector<std::string> reached;
  // The walk needs a fixed start, as the expected list begins with this button; the window must
  // also count as focused, or Tab would not move on.
  button("project-files-entry").grab_focus();
  giveKeyboardFocus(*window_);
  // The walk ends when focus leaves the bar or comes round to the first name. The bound of 16
  // exceeds the 11 names expected, so surplus buttons show up in the comparison and a focus cycle
  // that misses the first one still ends.
  for (int step = 0; step < 16; ++step) {
    auto* focus = window_->get_focus();
    if (focus == nullptr || !focus->is_ancestor(*bar_)) break;
    const std::string name = focus->get_accessible()->get_name();
    if (!reached.empty() && name == reached.front()) break;
    reached.push_back(name);
    sendKey(*window_, GDK_KEY_Tab);
    runUntilIdle();
  }
  // The order counts as well as the names.
  const std::vector<std::string> expected{
      std::string(test::english->shellViewEditProjectFiles()), std::string(test::english->shellOpenBrowseDials()),
      std::string(test::english->shellOpenWindowDisplayComputer()), std::string(test::english->shellStartNewSession()),
      std::string(test::english->shellViewInstalledExtensions()),
          std::string(test::english->shellViewUsagePlanDetails()),
      std::string(test::english->shellFocusListOn()), std::string(test::english->chatDetailedViewSelectSwitch()),
      std::string(test::english->commonSearchSessions()),
          std::string(test::english->shellCrossDeviceNavigationSelect()),
      test::english->releaseNotesBuildTooltip("264", "1.11.25")};
  // The view switch has no action without a tab, so Tab passes it by.
  EXPECT_EQ(reached, expected);
  EXPECT_FALSE(button("detail-view-mode-toggle").get_sensitive());
}

TEST_F(TerminalOpBarTest, a_draft_after_a_session_flashes_back_to_session_once_and_hides_it_after_5_s) {
  // One hint is spent beforehand, leaving 2, so the one the flash uses shows as a step from 2 to
  // 1.
  auto consumed = container_->read(devicePreferencesProvider.notifier())->consumeBackToSessionHint();
  ASSERT_TRUE(pumpUntil([&] { return hintsLeft() == 2; }));
  open({.entry = demo, .newSessionOpen = true});
  auto& back = button("new-session-entry");
  EXPECT_EQ(back.paintState().label, test::english->shellBackToSession());
  const auto& key = bar_->newSessionFlash().key();
  ASSERT_TRUE(pumpUntil([&] { return key.shown() != nullptr; })) << "the tooltip shows by itself";
  EXPECT_TRUE(pumpUntil([&] { return hintsLeft() == 1; }));

  // Waiting for the tooltip did not move the virtual clock, so 4900 ms is still inside the 5 s and
  // the next 100 ms completes them.
  advance(std::chrono::milliseconds(4900));
  EXPECT_NE(key.shown(), nullptr);
  advance(std::chrono::milliseconds(100));
  EXPECT_EQ(key.shown(), nullptr);

  // Still a draft: no second flash, no second hint.
  bar_->setFrameState({.entry = demo, .newSessionOpen = true});
  // The condition is never true, so this simply runs GTK for 200 ms of real time, in which a
  // second flash would have the chance to appear.
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(key.shown(), nullptr);
  EXPECT_EQ(hintsLeft(), 1);
}

TEST_F(TerminalOpBarTest, three_keys_in_the_search_field_set_one_query_after_200_ms_and_clear_is_at_once) {
  open({.entry = demo});
  auto* field = bar_->searchField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->get_visible_child_name(), "button");
  // Enter on the focused button opens the field with the keys in it.
  field->searchButton().grab_focus();
  sendKey(*window_, GDK_KEY_Return);
  auto& entry = field->box().entry();
  // The page and the focus are both awaited, because keys sent earlier would go to another widget.
  ASSERT_TRUE(pumpUntil([&] { return field->get_visible_child_name() == "field" && entry.has_focus(); }));

  std::vector<std::string> queries;
  // Records each change of the query map; the subscription has to stay in scope for the rest of
  // the test.
  auto listening = container_->listen(sessionSearchQueryProvider, [&](const auto&, const auto&) {
    queries.push_back(query());
  });
  // The keys fall at 0, 100 and 200 ms, and the loop ends at 300. Each key restarts the wait:
  // counted from the first key, a query "fi" would already have been set at 200 ms. The last key's
  // wait ends at 400, after the next advance.
  for (guint key : {GDK_KEY_f, GDK_KEY_i, GDK_KEY_x}) {
    sendKey(*window_, key);
    runUntilIdle();
    advance(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(entry.get_text(), "fix");
  EXPECT_TRUE(queries.empty());
  advance(std::chrono::milliseconds(100));
  EXPECT_EQ(queries, std::vector<std::string>{"fix"});

  // Left with text, it stays open with the primary border.
  window_->unset_focus();
  runUntilIdle();
  EXPECT_EQ(field->get_visible_child_name(), "field");
  // Not looking idle is how the box reports the border it keeps for its text.
  EXPECT_FALSE(field->box().idleLook());

  entry.grab_focus();
  ASSERT_TRUE(pumpUntil([&] { return field->box().clearButton().get_visible(); }));
  // No time is advanced between the click and the check, so a clear that went through the 200 ms
  // wait would leave the list at one entry.
  field->box().clearButton().clicked();
  EXPECT_EQ(queries, (std::vector<std::string>{"fix", ""})) << "cleared without the wait";
  EXPECT_TRUE(pumpUntil([&] { return field->get_visible_child_name() == "button"; })) << "empty and left: the button";
  EXPECT_FALSE(*container_->read(sessionSearchFocusProvider));
}

TEST_F(TerminalOpBarTest, the_sync_button_switches_navigation_sync_and_says_so) {
  open({.entry = demo});
  auto& sync = bar_->navSyncButton();
  EXPECT_EQ(std::string(sync.get_accessible()->get_name()), test::english->shellCrossDeviceNavigationSelect());
  sync.clicked();
  // The switch has three effects, each awaited separately: the stored preference, the message and
  // the button's own name.
  ASSERT_TRUE(pumpUntil([&] { return !container_->read(devicePreferencesProvider)->navSyncEnabled; }));
  ASSERT_TRUE(pumpUntil([&] { return container_->read(snackBarSlotProvider)->current() != nullptr; }));
  EXPECT_EQ(container_->read(snackBarSlotProvider)->current()->message,
      test::english->shellCrossDeviceNavigationOff2());
  EXPECT_TRUE(pumpUntil([&] {
    return std::string(sync.get_accessible()->get_name()) == test::english->shellCrossDeviceNavigationOff();
  }));
}

TEST_F(TerminalOpBarTest, the_assist_menu_selects_the_chosen_panel_and_a_dismissal_changes_nothing) {
  open({.entry = demo});
  ui::showAssistMenu(*context_);
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1; }));
  overlay_->closeTop();
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 0; }));
  // Gives a late write 100 ms of real time to show before the mode is compared with its initial
  // value.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(container_->read(devicePreferencesProvider)->inputAssistMode, InputAssistMode::hidden);

  // The second opening also shows that a dismissed menu can be opened again.
  ui::showAssistMenu(*context_);
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1; }));
  // The search starts at the top panel, so a button of the bar below with the same name could not
  // be picked.
  auto* keyboard = findWidget<Gtk::Button>(*overlay_->topPanel(), [](Gtk::Button& each) {
    return std::string(each.get_accessible()->get_name()) == test::english->profileKeyboard();
  });
  ASSERT_NE(keyboard, nullptr);
  keyboard->clicked();
  EXPECT_TRUE(pumpUntil(
      [&] { return container_->read(devicePreferencesProvider)->inputAssistMode == InputAssistMode::keyboard; }));
}

}  // namespace
}  // namespace vessa
