/*
 * Runs UnifiedOverlay in a 1280 by 800 window and checks its routes: dialogs, sheets and morphing
 * panels stacked over the window's content. Showing a route gives a result that completes when the
 * route closes, with the chosen value or none, so a test opens a route, waits for its layout, acts
 * and pumps until the result is there. pumpUntil runs the main loop, while advance moves the clock
 * that the fades and morphs follow; a test needs both to see an animation move. One SnackBarSlot
 * serves all routes, and its bar shows in the topmost host.
 */
#include "ui/kit/overlays/unified_overlay.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stylecontext.h>
#include <gdk/gdkkeysyms.h>

#include <cstdint>
#include <map>
#include <optional>

#include "engine/messenger.h"
#include "l10n/l10n_context.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "theme/theme_style_sheet.h"
#include "domain/kit/animation_curves.h"
#include "domain/kit/overlays/morphing_panel.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/morphing_overlay_chrome.h"
#include "ui/kit/overlays/snack_bar_overlay.h"

#include "ui/gtk_test.h"
#include "ui/private_gdk_display.h"

namespace vessa {
namespace {

// A window whose content is one button, under the window's overlay stack.
class UnifiedOverlayTest : public test::GtkTest {
 protected:
  static OverlayRequest quitRequest() {
    OverlayRequest request;
    request.title = "Quit Vessa Link?";
    request.description = "Closing the window quits Vessa Link and disconnects your devices.";
    request.checkboxLabel = "Remember my choice";
    // actionButtons() returns the buttons in this order, so index 0 quits and index 1 stays.
    request.actions = {{"Quit completely", ActionStyle::destructive, "quit"},
                       {"Keep running in the menu bar", ActionStyle::primary, "stay"}};
    return request;
  }

  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    // The slot comes first because the overlay is built on a reference to it.
    slot_ = std::make_unique<SnackBarSlot>();
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*slot_, [] { return theme(); }, "OK");
    content_ = std::make_unique<Gtk::Button>("content");
    overlay_->add(*content_);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(1280, 800);
    window_->add(*overlay_);
    window_->show_all();
    // Gives the window a focus widget before any route opens, so that a test can tell whether
    // closing a route hands the focus back to it.
    content_->grab_focus();
    // Positions and widths in the tests are worked out from a 1280 px overlay, so no test starts
    // before that allocation has arrived.
    ASSERT_TRUE(pumpUntil([&] { return overlay_->get_allocated_width() == 1280; }));
  }
  void TearDown() override {
    // Also runs after a skipped set-up, when there is no overlay. Routes are closed while window
    // and content still exist; then the window goes before the overlay in it, and the overlay
    // before the content in it.
    if (overlay_) overlay_->closeAll();
    window_.reset();
    overlay_.reset();
    content_.reset();
  }
  static AppTheme theme() { return AppTheme::dark(0xFF2E7D32); }

  // The buttons of the top panel, in order.
  std::vector<ui::AppActionButton*> actionButtons() {
    std::vector<ui::AppActionButton*> found;
    // With no route open the list starts with a null, which both casts below turn down, so the
    // result is empty. Taking from the front and adding at the back walks level by level and keeps
    // siblings in their order.
    std::vector<Gtk::Widget*> pending{overlay_->topPanel()};
    while (!pending.empty()) {
      auto* widget = pending.front();
      pending.erase(pending.begin());
      if (auto* button = dynamic_cast<ui::AppActionButton*>(widget)) found.push_back(button);
      if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
        for (auto* child : container->get_children()) pending.push_back(child);
      }
    }
    return found;
  }
  // Takes from the back, so later siblings are visited first; with a single checkbox in the panel
  // the order makes no difference. Null when no route is open or the panel has none.
  Gtk::CheckButton* checkbox() {
    std::vector<Gtk::Widget*> pending{overlay_->topPanel()};
    while (!pending.empty()) {
      auto* widget = pending.back();
      pending.pop_back();
      if (auto* check = dynamic_cast<Gtk::CheckButton*>(widget)) return check;
      if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
        for (auto* child : container->get_children()) pending.push_back(child);
      }
    }
    return nullptr;
  }
  // Every widget of type T under `root`, in breadth-first order.
  template <class T>
  static std::vector<T*> descendants(Gtk::Widget* root) {
    std::vector<T*> found;
    std::vector<Gtk::Widget*> pending{root};
    // Goes by index because the list grows inside the loop: push_back may move the elements, which
    // would leave an iterator dangling. The root itself is tested too, and a null root gives an
    // empty result.
    for (std::size_t next = 0; next < pending.size(); ++next) {
      if (auto* match = dynamic_cast<T*>(pending[next])) found.push_back(match);
      if (auto* container = dynamic_cast<Gtk::Container*>(pending[next])) {
        for (auto* child : container->get_children()) pending.push_back(child);
      }
    }
    return found;
  }
  // Compares the whole text and returns the first match from the top level down, or null.
  Gtk::Label* labelWithText(const std::string& text) {
    for (auto* label : descendants<Gtk::Label>(overlay_->topPanel())) {
      if (label->get_text() == text) return label;
    }
    return nullptr;
  }
  void key(guint keyval, GdkModifierType state = GdkModifierType(0)) { sendKey(*window_, keyval, state); }
  // GTK gives a widget a width of 1 until it is first laid out, so more than 1 means the panel has
  // its real allocation. The top panel is fetched anew on each pass, as there may be none yet.
  bool panelShown() {
    return pumpUntil([&] { return overlay_->topPanel() != nullptr && overlay_->topPanel()->get_allocated_width() > 1; });
  }

  // Members are destroyed from the last to the first, so the slot, which TearDown leaves alone,
  // outlives the overlay that refers to it.
  std::unique_ptr<SnackBarSlot> slot_;
  std::unique_ptr<Gtk::Button> content_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(UnifiedOverlayTest, the_chosen_action_and_the_checkbox_come_back_and_the_primary_action_has_the_focus) {
  ui::UnifiedOverlayContext context(*overlay_);
  auto answer = context.showOverlay(quitRequest()).start();
  ASSERT_TRUE(panelShown());
  auto buttons = actionButtons();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_TRUE(buttons[1]->is_focus()) << "Return keeps running";
  auto* check = checkbox();
  ASSERT_NE(check, nullptr);
  EXPECT_FALSE(check->get_active());
  // Has to come before the click, which closes the route and takes the checkbox with it.
  check->set_active(true);
  buttons[0]->clicked();
  ASSERT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
  EXPECT_EQ(answer.value().value, "quit");
  EXPECT_TRUE(answer.value().checkboxTicked);
  EXPECT_EQ(overlay_->routeCount(), 0);
  // The window's own focus widget: other tests' windows on the same display
  // may hold the input focus.
  EXPECT_TRUE(content_->is_focus()) << "the focus returns to where it was";
}

TEST_F(UnifiedOverlayTest, closing_after_the_widget_that_had_the_focus_is_gone_gives_the_focus_to_no_one) {
  ui::UnifiedOverlayContext context(*overlay_);
  auto answer = context.showOverlay(quitRequest()).start();
  ASSERT_TRUE(panelShown());
  // As when the program quits with a route open: the window's views go
  // first, the overlay closes its routes after.
  overlay_->remove();
  content_.reset();
  // The route was opened while content_ had the focus, and that widget no longer exists, so
  // closing must not reach for it. TearDown then calls closeAll with no route left and resets an
  // already empty content_, and neither does anything.
  overlay_->closeAll();
  EXPECT_EQ(overlay_->routeCount(), 0);
  ASSERT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
}

TEST_F(UnifiedOverlayTest, escape_closes_without_a_value_and_tab_stays_in_the_panel) {
  ui::UnifiedOverlayContext context(*overlay_);
  auto answer = context.showOverlay(quitRequest()).start();
  ASSERT_TRUE(panelShown());
  auto* panel = overlay_->topPanel();
  for (int press = 0; press < 6; ++press) {
    // X reports Shift+Tab as ISO_Left_Tab, so the rounds try both directions, and each ends with a
    // plain Tab.
    key(press % 2 == 0 ? GDK_KEY_Tab : GDK_KEY_ISO_Left_Tab);
    key(GDK_KEY_Tab);
    auto* focus = window_->get_focus();
    ASSERT_NE(focus, nullptr);
    // is_ancestor asks whether the panel is above the focus widget, so focus on the panel itself
    // would fail as well as focus in the window's content.
    EXPECT_TRUE(focus->is_ancestor(*panel)) << "press " << press;
  }
  // A bar posted over the dialog joins the round, its button included.
  SnackBarOptions persistent;
  persistent.persistent = true;
  AppSnackBars::showWarning(*slot_, "Host unreachable", persistent);
  auto* host = overlay_->topSnackBarHost();
  ASSERT_TRUE(pumpUntil([&] { return host->button() != nullptr && host->button()->get_mapped(); }));
  bool reachedBar = false;
  for (int press = 0; press < 6; ++press) {
    key(GDK_KEY_Tab);
    auto* focus = window_->get_focus();
    ASSERT_NE(focus, nullptr);
    // One hit in the six presses is enough, so the flag keeps an earlier one; the check below
    // holds for each press, which may land in the panel or on the bar's button and nowhere else.
    reachedBar = reachedBar || focus == host->button();
    EXPECT_TRUE(focus->is_ancestor(*panel) || focus == host->button()) << "press " << press;
  }
  EXPECT_TRUE(reachedBar);
  // Empties the slot first, so that Escape is tried with the route alone.
  slot_->dismiss();
  key(GDK_KEY_Escape);
  ASSERT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
  EXPECT_EQ(answer.value().value, std::nullopt);
  EXPECT_FALSE(answer.value().checkboxTicked);
}

TEST_F(UnifiedOverlayTest, a_context_that_goes_answers_its_open_overlays_and_shows_no_more) {
  auto context = std::make_unique<ui::UnifiedOverlayContext>(*overlay_);
  auto answer = context->showOverlay(quitRequest()).start();
  ASSERT_TRUE(panelShown());
  context->unmount();
  ASSERT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
  EXPECT_EQ(answer.value().value, std::nullopt);
  EXPECT_EQ(overlay_->routeCount(), 0);
  // unmount leaves the context object alive, which is what allows this second request. It
  // completes without anyone answering it, and no route opens.
  auto later = context->showOverlay(quitRequest()).start();
  ASSERT_TRUE(pumpUntil([&] { return later.isCompleted(); }));
  EXPECT_EQ(overlay_->routeCount(), 0);
}

TEST_F(UnifiedOverlayTest, the_dialog_panel_is_at_most_900_wide_and_keeps_16_from_each_side_on_a_narrow_window) {
  struct Case {
    int width, panelWidth;
  };
  // At 1280 the room between the margins is 1280 - 2 * 16 = 1248, so the limit of 900 applies and
  // the panel starts at (1280 - 900) / 2 = 190. At 740 the room is 740 - 32 = 708, below the
  // limit, and the panel starts at 16.
  for (auto c : {Case{1280, 900}, Case{740, 708}}) {
    window_->resize(c.width, 800);
    // resize only asks for the new size; the allocation follows in a later turn of the loop, and
    // the panel's width depends on it.
    ASSERT_TRUE(pumpUntil([&] { return overlay_->get_allocated_width() == c.width; })) << c.width;
    ui::OverlayOptions options;
    options.title = "Title";
    options.asDialog = true;
    auto closed = overlay_->show(options);
    auto* panel = overlay_->topPanel();
    ASSERT_TRUE(pumpUntil([&] { return panel->get_allocated_width() == c.panelWidth; }))
        << c.width << ": " << panel->get_allocated_width();
    int x = 0, y = 0;
    panel->translate_coordinates(*overlay_, 0, 0, x, y);
    EXPECT_EQ(x, (c.width - c.panelWidth) / 2);
    overlay_->closeTop();
  }
}

TEST_F(UnifiedOverlayTest, a_bar_posted_under_an_open_sheet_shows_in_the_sheets_host_and_returns_on_close) {
  ui::OverlayOptions sheet;
  sheet.title = "Sheet";
  auto closed = overlay_->show(sheet);
  ASSERT_TRUE(panelShown());
  AppSnackBars::showError(*slot_, "Couldn't copy screenshot. Try again.");
  auto* sheetHost = overlay_->topSnackBarHost();
  ASSERT_TRUE(pumpUntil([&] { return sheetHost->shownBar() != nullptr; }));
  EXPECT_EQ(overlay_->windowSnackBarHost().shownBar(), nullptr) << "one bar, in the topmost host";
  overlay_->closeTop();
  ASSERT_TRUE(pumpUntil([&] { return overlay_->windowSnackBarHost().shownBar() != nullptr; }));
  // The bar is not brought in afresh: as soon as the window's host has it, it is fully visible,
  // with no advance of the clock in between.
  EXPECT_EQ(overlay_->windowSnackBarHost().visibility(), 1) << "moved at full visibility";
}

TEST_F(UnifiedOverlayTest, one_barrier_tap_closes_a_stack_of_sheets_but_not_the_dialog_beneath) {
  ui::OverlayOptions dialog;
  dialog.title = "Dialog";
  dialog.asDialog = true;
  auto underneath = overlay_->show(dialog).isCompleted();
  ui::OverlayOptions sheet;
  sheet.title = "Sheet";
  auto first = overlay_->show(sheet);
  auto second = overlay_->show(sheet);
  ASSERT_TRUE(panelShown());
  // A tap inside the top panel closes nothing.
  GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
  press->button.button = 1;
  // gdk_event_free drops a reference to the event's window, so the event is given one of its own;
  // without it the window would lose a reference that it still needs.
  press->button.window = GDK_WINDOW(g_object_ref(window_->get_window()->gobj()));
  // Hands the event straight to the panel, without a search for the widget under the pointer, so
  // the press counts as one inside the panel whatever its coordinates.
  gtk_widget_event(overlay_->topPanel()->gobj(), press);
  gdk_event_free(press);
  EXPECT_EQ(overlay_->routeCount(), 3);
  overlay_->tapBarrier();
  ASSERT_TRUE(pumpUntil([&] { return first.isCompleted() && second.isCompleted(); }));
  // Of the three routes the two sheets went with one tap; the closing stopped at the dialog, which
  // is the one left.
  EXPECT_EQ(overlay_->routeCount(), 1);
  EXPECT_FALSE(underneath);
}

TEST_F(UnifiedOverlayTest, copying_a_panel_without_an_image_clipboard_shows_the_error_bar_in_its_sheet) {
  engine::Engine engine;
  ui::OverlayOptions sheet;
  sheet.title = "Usage";
  // The copy below names its panel by this key, so the two strings have to agree.
  sheet.captureKey = "usage";
  auto closed = overlay_->show(sheet);
  ASSERT_TRUE(panelShown());
  auto copy = ui::copyWidgetScreenshot(*overlay_, "usage", engine.appMessenger(), "Screenshot copied.",
                                       "Couldn't copy screenshot. Try again.")
                  .start();
  ASSERT_TRUE(pumpUntil([&] { return copy.isCompleted(); }));
  // The failure is told through the slot and not through the copy's result: the copy completes in
  // the ordinary way, and the bar's kind and message say what happened.
  ASSERT_NE(slot_->current(), nullptr);
  EXPECT_EQ(slot_->current()->kind, SnackBarKind::error);
  EXPECT_EQ(slot_->current()->message, "Couldn't copy screenshot. Try again.");
  auto* host = overlay_->topSnackBarHost();
  EXPECT_TRUE(pumpUntil([&] { return host->shownBar() != nullptr; }));
}

TEST_F(UnifiedOverlayTest, confirm_closes_with_true_cancel_without_a_value_and_a_cancel_handler_keeps_it_open) {
  auto texts = L10nContext().l10n();
  // Matches the button's label or its accessible name, which finds the plain cancel button as well
  // as an action button. It returns right after the click, because the click may close the route
  // and destroy the widgets that the list still points to.
  auto pressButton = [&](const std::string& label) {
    for (auto* button : descendants<Gtk::Button>(overlay_->topPanel())) {
      if (button->get_label() == label || button->get_accessible()->get_name() == label) {
        button->clicked();
        return true;
      }
    }
    return false;
  };
  struct Case {
    std::string press;
    std::optional<std::string> value;
  };
  // The confirming button answers with the overlayConfirmed constant and not with its own label,
  // so the wording of the button can change without touching the value.
  for (const auto& c : {Case{"Delete", std::string(overlayConfirmed)}, Case{"Cancel", std::nullopt}}) {
    ui::OverlayOptions options;
    options.title = "Delete the profile?";
    options.asDialog = true;
    options.actions = ui::UnifiedOverlay::confirmActions(*texts, theme, "Delete", std::nullopt, true);
    auto closed = overlay_->show(options);
    ASSERT_TRUE(panelShown());
    auto buttons = actionButtons();
    ASSERT_EQ(buttons.size(), 1u) << "the cancel action is a text button";
    EXPECT_EQ(buttons[0]->paintState().style, ActionStyle::destructive);
    EXPECT_FALSE(buttons[0]->is_focus()) << "Return does not pick a destructive action";
    ASSERT_TRUE(pressButton(c.press)) << c.press;
    ASSERT_TRUE(pumpUntil([&] { return closed.isCompleted(); })) << c.press;
    EXPECT_EQ(closed.value(), c.value) << c.press;
  }

  // Even placed first, a destructive action does not take the focus.
  ui::OverlayOptions destructiveFirst;
  auto* cancel = ui::UnifiedOverlay::cancelAction(*texts, theme);
  destructiveFirst.actions = {ui::UnifiedOverlay::actionView({"Delete", ActionStyle::destructive, "delete"}, theme),
                              cancel};
  auto closedFirst = overlay_->show(destructiveFirst);
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(cancel->is_focus());
  overlay_->closeTop();

  int pressed = 0;
  ui::OverlayOptions options;
  options.actions = {ui::UnifiedOverlay::cancelAction(*texts, theme, "Not now", [&] { ++pressed; })};
  auto closed = overlay_->show(options);
  ASSERT_TRUE(panelShown());
  ASSERT_TRUE(pressButton("Not now"));
  EXPECT_EQ(pressed, 1);
  // A cancel action with a handler of its own runs it in place of closing, so the route is still
  // there. The count of 1 also shows that the earlier rounds left none behind; TearDown closes
  // this one.
  EXPECT_EQ(overlay_->routeCount(), 1);
}

TEST_F(UnifiedOverlayTest, an_action_view_of_its_own_closes_the_route_it_sits_in_with_its_value) {
  auto* pick = Gtk::make_managed<Gtk::Button>("Pick");
  // The route is looked up from the button when the click comes, so the handler can be connected
  // before the button is in any route.
  pick->signal_clicked().connect([pick] { ui::UnifiedOverlay::closeRouteOf(*pick, "picked"); });
  ui::OverlayOptions lower;
  lower.actions = {pick};
  auto lowerClosed = overlay_->show(lower);
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(pick->is_focus()) << "the only action takes the focus";
  ui::OverlayOptions upper;
  upper.title = "Upper";
  auto upperClosed = overlay_->show(upper);
  ASSERT_TRUE(panelShown());
  auto* upperPanel = overlay_->topPanel();

  // Emits the click directly, which works although the upper route lies over the button. The route
  // to close is found from the button's place and not from the top of the stack, so the lower one
  // goes.
  pick->clicked();
  ASSERT_TRUE(pumpUntil([&] { return lowerClosed.isCompleted(); }));
  EXPECT_EQ(lowerClosed.value(), "picked");
  EXPECT_EQ(overlay_->routeCount(), 1);
  EXPECT_EQ(overlay_->topPanel(), upperPanel) << "the route above it stays open";
  // For a widget outside every route the call returns false and closes nothing, which the
  // unchanged count confirms.
  EXPECT_FALSE(ui::UnifiedOverlay::closeRouteOf(*content_, "none")) << "the window's content is in no route";
  EXPECT_EQ(overlay_->routeCount(), 1);
}

TEST_F(UnifiedOverlayTest, the_title_scrolls_only_in_a_height_filling_sheet_and_its_trailing_view_ends_the_row) {
  struct Case {
    bool asDialog, fillHeight, titleScrolls, scrolls;
  };
  // The first row meets all three conditions: a sheet, filling the height, with titleScrolls set.
  // Each other row drops one of them, and that alone keeps the title out of the scrolled part.
  for (auto c : {Case{false, true, true, true}, Case{true, true, true, false}, Case{false, false, true, false},
                 Case{false, true, false, false}}) {
    ui::OverlayOptions options;
    options.title = "Usage";
    options.titleTrailing = Gtk::make_managed<Gtk::Button>("Refresh");
    options.content = Gtk::make_managed<Gtk::Label>("rows");
    options.asDialog = c.asDialog;
    options.fillHeight = c.fillHeight;
    options.titleScrolls = c.titleScrolls;
    auto closed = overlay_->show(options);
    ASSERT_TRUE(panelShown());
    auto* title = labelWithText("Usage");
    // The first match from the top level down is the outermost scroller; at(0) throws if the panel
    // has none, where an index would read past the end.
    auto* scroller = descendants<Gtk::ScrolledWindow>(overlay_->topPanel()).at(0);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->is_ancestor(*scroller), c.scrolls) << c.asDialog << c.fillHeight << c.titleScrolls;
    auto* trailing = options.titleTrailing;
    ASSERT_TRUE(pumpUntil([&] { return trailing->get_allocated_width() > 1; }));
    int titleX = 0, trailingX = 0, y = 0;
    title->translate_coordinates(*overlay_, 0, 0, titleX, y);
    trailing->translate_coordinates(*overlay_, 0, 0, trailingX, y);
    // The trailing view starts no earlier than the title ends: a title at 100 that is 60 wide
    // needs it at 160 or further right.
    EXPECT_GT(trailingX, titleX + title->get_allocated_width() - 1);
    overlay_->closeTop();
  }
}

TEST_F(UnifiedOverlayTest,
       a_bottom_anchored_sheet_starts_at_its_end_stays_there_as_content_grows_and_has_no_scroll_bar) {
  auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto addRows = [&](int count) {
    for (int row = 0; row < count; ++row) {
      auto* label = Gtk::make_managed<Gtk::Label>("row");
      label->set_size_request(-1, 40);
      rows->pack_start(*label, Gtk::PACK_SHRINK);
      label->show();
    }
  };
  // 40 rows of at least 40 px make 1600 px, twice the window's height, so the sheet has to scroll.
  addRows(40);
  ui::OverlayOptions options;
  options.content = rows;
  options.bottomAnchored = true;
  auto closed = overlay_->show(options);
  ASSERT_TRUE(panelShown());
  auto adjustment = descendants<Gtk::ScrolledWindow>(overlay_->topPanel()).at(0)->get_vadjustment();
  // The first condition keeps this from holding while the content still fits, when value and end
  // are both 0. The half pixel allows for fractions: with an upper bound of 1600 and a page of
  // 700, a value of 899.5 counts as the end.
  auto atEnd = [&] {
    return adjustment->get_upper() > adjustment->get_page_size() &&
           adjustment->get_value() >= adjustment->get_upper() - adjustment->get_page_size() - 0.5;
  };
  ASSERT_TRUE(pumpUntil(atEnd)) << adjustment->get_value() << " of " << adjustment->get_upper();
  const double before = adjustment->get_upper();
  addRows(10);
  ASSERT_TRUE(pumpUntil([&] { return adjustment->get_upper() > before; }));
  EXPECT_TRUE(pumpUntil(atEnd)) << adjustment->get_value() << " of " << adjustment->get_upper();
  adjustment->set_value(0);
  addRows(10);
  // Each batch of ten adds 400 px. The first brought the height to before + 400, so going past
  // that shows that the second batch is laid out; only then does a value still at 0 prove that the
  // sheet did not jump to its end.
  ASSERT_TRUE(pumpUntil([&] { return adjustment->get_upper() > before + 400; }));
  EXPECT_EQ(adjustment->get_value(), 0) << "scrolled away by the user, it stays";

  auto* scroller = descendants<Gtk::ScrolledWindow>(overlay_->topPanel()).at(0);
  EXPECT_FALSE(scroller->get_vscrollbar()->get_mapped()) << "no scroll bar";
  // The wheel still scrolls it.
  GdkEvent* wheel = gdk_event_new(GDK_SCROLL);
  wheel->scroll.window = GDK_WINDOW(g_object_ref(scroller->get_window()->gobj()));
  wheel->scroll.direction = GDK_SCROLL_DOWN;
  wheel->scroll.x = wheel->scroll.y = 10;
  // An event made by gdk_event_new has no device, and GTK's handling of a wheel event asks for
  // one, so it gets the seat's pointer.
  gdk_event_set_device(wheel, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(wheel);
  gdk_event_free(wheel);
  EXPECT_TRUE(pumpUntil([&] { return adjustment->get_value() > 0; }));
}

TEST_F(UnifiedOverlayTest, the_barrier_fades_in_with_an_ease_curve_over_the_routes_entrance) {
  struct Case {
    bool asDialog;
    int entranceMs;
  };
  for (auto c : {Case{true, 150}, Case{false, 250}}) {
    SCOPED_TRACE(c.asDialog ? "dialog" : "sheet");
    ui::OverlayOptions options;
    options.title = "Title";
    options.asDialog = c.asDialog;
    auto closed = overlay_->show(options);
    EXPECT_EQ(overlay_->topBarrier(), 0);
    // Half of 150 is 75 and half of 250 is 125, so the first step lands at exactly 0.5 of the
    // entrance and the second at its end. The barrier is therefore compared with the curve's value
    // for equality, without a tolerance.
    advance(milliseconds(c.entranceMs / 2));
    EXPECT_TRUE(pumpUntil([&] { return overlay_->topBarrier() == easeCurve(0.5); })) << overlay_->topBarrier();
    advance(milliseconds(c.entranceMs / 2));
    EXPECT_TRUE(pumpUntil([&] { return overlay_->topBarrier() == 1; })) << overlay_->topBarrier();
    // Leaves no route behind, so topBarrier() in the next round speaks of the new one.
    overlay_->closeAll();
  }
}

TEST_F(UnifiedOverlayTest, a_fading_barrier_draws_nothing_new_while_the_loops_clock_stands_still) {
  // On a display of its own: another test's window moving over this one
  // would have it redrawn.
  test::PrivateGdkDisplay display;
  ASSERT_NE(display.display(), nullptr);
  ui::UnifiedOverlay overlay(*slot_, [] { return theme(); }, "OK");
  Gtk::Window window;
  // Comes before show_all, so that the window is realized on the private display.
  display.take(window);
  window.set_default_size(1280, 800);
  window.add(overlay);
  window.show_all();
  ui::OverlayOptions options;
  options.title = "Title";
  auto closed = overlay.show(options);
  ASSERT_TRUE(pumpUntil([&] { return overlay.topPanel()->get_allocated_width() > 1; }));
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
  int draws = 0;
  auto counting = window.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        ++draws;
        return false;
      },
      false);
  // Past the frames that show the route as it came.
  const gint64 shown = gdk_frame_clock_get_frame_counter(clock);
  ASSERT_TRUE(pumpUntil([&] { return gdk_frame_clock_get_frame_counter(clock) >= shown + 2; }));
  // Counting starts over here, so the draws that brought the route onto the screen do not count.
  draws = 0;
  // Frames may go on while the fade waits for its clock, or stop.
  const gint64 counted = gdk_frame_clock_get_frame_counter(clock);
  // The result is not looked at: whether five frames pass or the second runs out, no draw may have
  // happened.
  pumpUntil([&] { return gdk_frame_clock_get_frame_counter(clock) >= counted + 5; }, std::chrono::seconds(1));
  EXPECT_EQ(draws, 0) << "redrawn over " << gdk_frame_clock_get_frame_counter(clock) - counted << " frames";
  // 100 ms is less than the entrance of a dialog (150) or a sheet (250), so the fade is still
  // under way and has something new to paint.
  advance(milliseconds(100));
  EXPECT_TRUE(pumpUntil([&] { return draws > 0; })) << "the clock moved, the barrier with it";
  // The handler writes to draws, which is declared after the window and so is destroyed before it;
  // a draw during the window's end must not reach it.
  counting.disconnect();
  overlay.closeAll();
}

TEST_F(UnifiedOverlayTest, the_morphing_panel_moves_between_sheet_and_full_screen_and_its_barrier_dismisses_only_as_a_sheet) {
  int dismissed = 0;
  auto* page = Gtk::make_managed<Gtk::Button>("page");
  auto* chrome = Gtk::make_managed<ui::MorphingOverlayChrome>(*page, [] { return theme(); }, [&] { ++dismissed; });
  auto closed = overlay_->showMorphing(*chrome);
  advance(milliseconds(220));
  // The same size as the fixture's window, so the frames computed here can be compared with the
  // ones the chrome works out for itself.
  WindowMetrics window{.width = 1280, .height = 800};
  const auto sheet = morphingPanelFrame(window, false);
  ASSERT_TRUE(pumpUntil([&] { return page->get_allocated_width() == static_cast<int>(sheet.width); }))
      << page->get_allocated_width();
  EXPECT_EQ(chrome->frame(), sheet);
  int x = 0, y = 0;
  page->translate_coordinates(*overlay_, 0, 0, x, y);
  EXPECT_EQ(x, 190);
  EXPECT_EQ(y, static_cast<int>(sheet.y));

  auto tapOutsidePanel = [&] {
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.button = 1;
    press->button.x = 10;
    press->button.y = 10;
    press->button.window = GDK_WINDOW(g_object_ref(window_->get_window()->gobj()));
    // The press goes to the chrome's first child, its barrier. The point 10, 10 lies outside the
    // sheet, which starts at x 190.
    gtk_widget_event(GTK_WIDGET(chrome->get_children().front()->gobj()), press);
    gdk_event_free(press);
  };
  tapOutsidePanel();
  EXPECT_EQ(dismissed, 1);

  chrome->setFullscreen(true);
  // Stops partway: the frame's sheet value has left 1 and the width is above the sheet's. The 150
  // ms that follow bring the total to 250 and the page to the full 1280.
  advance(milliseconds(100));
  ASSERT_TRUE(pumpUntil([&] { return chrome->frame().sheet < 1; }));
  EXPECT_GT(chrome->frame().width, sheet.width) << "on the way";
  advance(milliseconds(150));
  ASSERT_TRUE(pumpUntil([&] { return page->get_allocated_width() == 1280; })) << page->get_allocated_width();
  EXPECT_EQ(chrome->frame(), morphingPanelFrame(window, true));
  tapOutsidePanel();
  EXPECT_EQ(dismissed, 1) << "full screen, the barrier takes no taps";
  // The dismiss callback here only counts. Closing the route is up to that callback, so the tap on
  // the sheet's barrier left it open.
  EXPECT_FALSE(closed.isCompleted());
}

TEST_F(UnifiedOverlayTest, a_morphing_route_fades_in_hosts_the_bar_and_fades_out_when_closed) {
  auto* page = Gtk::make_managed<Gtk::Button>("page");
  auto closed = overlay_->showMorphing(*page);
  ASSERT_TRUE(pumpUntil([&] { return page->get_mapped(); }));
  // Climbs from the page to the widget that is a direct child of the overlay. That is the route's
  // layer, the one whose opacity fades.
  auto* layer = page->get_parent();
  while (layer != nullptr && layer->get_parent() != overlay_.get()) layer = layer->get_parent();
  ASSERT_NE(layer, nullptr);
  EXPECT_LT(layer->get_opacity(), 1);
  advance(milliseconds(220));
  ASSERT_TRUE(pumpUntil([&] { return layer->get_opacity() == 1; }));

  AppSnackBars::showInfo(*slot_, "Copied");
  auto* host = overlay_->topSnackBarHost();
  ASSERT_TRUE(pumpUntil([&] { return host->shownBar() != nullptr; }));

  overlay_->closeTop();
  // Asserted without pumping: closeTop answers at once and takes the route off the count, while
  // its layer stays on as a child, insensitive, until the fade-out is over.
  ASSERT_TRUE(closed.isCompleted());
  EXPECT_EQ(closed.value(), std::nullopt);
  EXPECT_EQ(overlay_->routeCount(), 0);
  EXPECT_EQ(layer->get_parent(), overlay_.get()) << "still fading out";
  EXPECT_FALSE(layer->is_sensitive());
  advance(milliseconds(160));
  ASSERT_TRUE(pumpUntil([&] { return overlay_->get_children().size() == 2; })) << "the content and the window's host";
  EXPECT_TRUE(pumpUntil([&] { return overlay_->windowSnackBarHost().shownBar() != nullptr; }));
}

// The colour most pixels of the widget have, as its window paints them. Read
// back from the display instead, another test's window stacked over this one
// would answer for it.
// Of the whole widget, or of a box of it given in its coordinates.
Argb commonestPixel(Gtk::Widget& widget, std::optional<Gdk::Rectangle> box = std::nullopt) {
  auto* toplevel = widget.get_toplevel();
  int x = 0, y = 0;
  widget.translate_coordinates(*toplevel, box ? box->get_x() : 0, box ? box->get_y() : 0, x, y);
  const int width = box ? box->get_width() : widget.get_allocated_width();
  const int height = box ? box->get_height() : widget.get_allocated_height();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  // Shifts the drawing so that the wanted corner falls on the surface's origin: for a corner at
  // 190, 50 the window is drawn from -190, -50, and what lies outside the surface is cut off.
  cairo_translate(cr, -x, -y);
  gtk_widget_draw(GTK_WIDGET(toplevel->gobj()), cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::map<Argb, int> counts;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int row = 0; row < height; ++row) {
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + row * stride);
    // RGB24 keeps each pixel as a native 32-bit number with red highest and the top byte unused.
    // Setting that byte to FF makes it an opaque Argb, comparable with the theme's colours.
    for (int column = 0; column < width; ++column) ++counts[0xFF000000u | pixels[column]];
  }
  cairo_surface_destroy(surface);
  // A widget or box without any area gives no pixels, and max_element would then return end(),
  // which must not be read.
  if (counts.empty()) return 0;
  return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

TEST_F(UnifiedOverlayTest, a_dialog_is_painted_in_the_overlay_surface_of_the_theme) {
  auto css = Gtk::CssProvider::create();
  bool parsed = true;
  css->signal_parsing_error().connect([&](const Glib::RefPtr<const Gtk::CssSection>&, const Glib::Error& error) {
    ADD_FAILURE() << error.what();
    parsed = false;
  });
  css->load_from_data(themeStyleSheet(theme()));
  ASSERT_TRUE(parsed);
  auto screen = window_->get_screen();
  Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  ui::UnifiedOverlayContext context(*overlay_);
  auto answer = context.showOverlay(quitRequest()).start();
  ASSERT_TRUE(panelShown());
  auto* panel = overlay_->topPanel();
  bool drawn = false;
  panel->signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) -> bool {
        drawn = true;
        return false;
      },
      true);
  panel->queue_draw();
  ASSERT_TRUE(pumpUntil([&] { return drawn; }));
  const Argb surface = AppTheme::overlaySurfaceColor(theme().colorScheme);
  EXPECT_TRUE(pumpUntil([&] { return commonestPixel(*panel) == surface; }));
  // The padding lies inside the painted card: the title keeps 25 px of
  // surface to its left, not the barrier.
  auto* title = labelWithText("Quit Vessa Link?");
  ASSERT_NE(title, nullptr);
  int titleX = 0, titleY = 0;
  title->translate_coordinates(*panel, 0, 0, titleX, titleY);
  EXPECT_GE(titleX, 25);
  // Samples x from 4 to 20 in the panel, beside the title and left of where it starts, so only the
  // padding is measured.
  EXPECT_EQ(commonestPixel(*panel, Gdk::Rectangle(4, titleY, 16, title->get_allocated_height())), surface);
  overlay_->closeTop();
  ASSERT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
  // The provider styles every window on the screen, so it is taken off again before other tests
  // measure theirs.
  Gtk::StyleContext::remove_provider_for_screen(screen, css);
}

}  // namespace
}  // namespace vessa
