/*
 * Puts a CustomSnackBarOverlay over a Gtk::Overlay in a real window and checks where its bar sits
 * and what its button does. The SnackBarSlot is the state they share: AppSnackBars posts a bar to
 * it, the host shows that bar, and pressing the button empties it. The bars are persistent, so
 * that the wait for a place or a press does not race with a bar's own end.
 */
#include "ui/kit/overlays/snack_bar_overlay.h"

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include "ui/gtk_test.h"

namespace vessa {
namespace {

class SnackBarOverlayTest : public test::GtkTest {};

TEST_F(SnackBarOverlayTest, a_bar_keeps_clear_of_the_window_safe_top_and_is_placed_again_when_its_host_moves) {
  SnackBarSlot slot;
  Gtk::Window window;
  window.set_default_size(400, 300);
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  Gtk::Box spacer;
  Gtk::Overlay hostArea;
  Gtk::Box content;
  hostArea.add(content);
  ui::CustomSnackBarOverlay host(slot, [] { return AppTheme::light(0xFF4682B4); }, "OK");
  hostArea.add_overlay(host);
  column.pack_start(spacer, Gtk::PACK_SHRINK);
  column.pack_start(hostArea, Gtk::PACK_EXPAND_WIDGET);
  window.add(column);
  window.show_all();
  ASSERT_TRUE(pumpUntil([&] { return hostArea.get_allocated_height() > 1; }));
  host.setWindowSafeTop(40);
  SnackBarOptions options;
  options.persistent = true;
  AppSnackBars::showInfo(slot, "Copied", options);
  // The host's top within hostArea, not within the window, so the spacer's height is not part of
  // the number.
  auto barTop = [&] {
    int x = 0, y = 0;
    host.translate_coordinates(hostArea, 0, 0, x, y);
    return y;
  };
  // The safe top counts from the window's top, and the bar keeps 8 px more. With hostArea at 0
  // that is 40 + 8 = 48; pushed down by 30 it is 10 + 8 = 18; pushed down by 100 nothing of the
  // safe top is left and 8 remains.
  ASSERT_TRUE(pumpUntil([&] { return host.shownBar() != nullptr && barTop() == 48; })) << barTop();
  // The host moves down under the safe top, then below it.
  spacer.set_size_request(-1, 30);
  ASSERT_TRUE(pumpUntil([&] { return barTop() == 18; })) << barTop();
  spacer.set_size_request(-1, 100);
  ASSERT_TRUE(pumpUntil([&] { return barTop() == 8; })) << barTop();
}

TEST_F(SnackBarOverlayTest, the_bar_button_is_a_focusable_button_that_runs_the_action_or_dismisses_once) {
  struct Case {
    const char* name;
    bool withAction;
    std::string label;
  };
  // Without an action the button carries the "OK" given to the host's constructor. Slot, window
  // and host are new in each round, so no bar is carried over.
  for (const auto& c : {Case{"an action", true, "Retry"}, Case{"a persistent bar's dismiss button", false, "OK"}}) {
    SCOPED_TRACE(c.name);
    SnackBarSlot slot;
    Gtk::Window window;
    window.set_default_size(400, 300);
    Gtk::Overlay hostArea;
    Gtk::Box content;
    hostArea.add(content);
    ui::CustomSnackBarOverlay host(
        slot, [] { return AppTheme::light(0xFF4682B4); }, "OK");
    hostArea.add_overlay(host);
    window.add(hostArea);
    window.show_all();
    int ran = 0;
    SnackBarOptions options;
    options.persistent = true;
    if (c.withAction) {
      options.actionLabel = c.label;
      options.onAction = [&] { ++ran; };
    }
    AppSnackBars::showWarning(slot, "Host unreachable", options);
    ASSERT_TRUE(pumpUntil([&] { return host.button() != nullptr && host.button()->get_mapped(); }));
    auto* button = host.button();
    EXPECT_EQ(button->get_accessible()->get_role(), Atk::ROLE_PUSH_BUTTON);
    EXPECT_EQ(button->get_accessible()->get_name(), c.label);
    button->grab_focus();
    EXPECT_EQ(window.get_focus(), button) << "it takes the keyboard focus";
    // Return on the focused button, as a keyboard user presses it; again
    // while the bar leaves.
    gtk_widget_activate(GTK_WIDGET(button->gobj()));
    EXPECT_TRUE(pumpUntil([&] { return slot.current() == nullptr; })) << "pressing it dismisses the bar";
    gtk_widget_activate(GTK_WIDGET(button->gobj()));
    // The condition is never true, so this runs the loop for the full 400 ms and a late second run
    // of the action would still be counted.
    pumpUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(ran, c.withAction ? 1 : 0) << "the action runs once";
  }
}

}  // namespace
}  // namespace vessa
