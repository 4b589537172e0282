/*
 * Checks that a snack bar stays below a reserved strip at the window's top, wherever its host
 * sits. A spacer above the host area pushes it down, and the bar's top is read relative to that
 * area after each layout.
 */
#include "ui/kit/snack_bar_overlay.h"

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
  auto barTop = [&] {
    int x = 0, y = 0;
    host.translate_coordinates(hostArea, 0, 0, x, y);
    return y;
  };
  // The host area starts at the window's top, so the bar clears all 40 and a gap of 8.
  ASSERT_TRUE(pumpUntil([&] { return host.shownBar() != nullptr && barTop() == 48; })) << barTop();
  // The host moves down under the safe top, then below it.
  spacer.set_size_request(-1, 30);
  // The spacer covers 30 of the 40, leaving 10 + 8.
  ASSERT_TRUE(pumpUntil([&] { return barTop() == 18; })) << barTop();
  spacer.set_size_request(-1, 100);
  // At 100 the host is past the strip and only the gap of 8 remains.
  ASSERT_TRUE(pumpUntil([&] { return barTop() == 8; })) << barTop();
}

}  // namespace
}  // namespace vessa
