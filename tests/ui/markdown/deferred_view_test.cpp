#include "ui/markdown/deferred_view.h"

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <optional>

#include "ui/gtk_test.h"
#include "ui/kit/virtual_list.h"

namespace vessa {
namespace {

using DeferredViewTest = test::GtkTest;

// A list scrolls by moving its rows' canvas, so a row is not placed anew:
// the view must still be made before the frame that first shows it paints.
TEST_F(DeferredViewTest, a_view_a_list_scrolls_into_sight_is_made_before_the_frame_that_shows_it) {
  ui::DeferredView* deferred = nullptr;
  std::optional<bool> madeWhenFirstShown;
  std::optional<ui::VirtualList> list;
  bool scrolled = false;
  gulong afterPaint = 0;
  std::function<void()> scrollOnce = [&] {
    g_signal_handler_disconnect(gtk_widget_get_frame_clock(GTK_WIDGET(deferred->gobj())), afterPaint);
    Glib::signal_idle().connect_once([&] { list->scrollBy(1800); }, Glib::PRIORITY_HIGH);
  };
  ui::VirtualList::Rows rows;
  rows.build = [&](int) -> Gtk::Widget* {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    auto* above = Gtk::make_managed<Gtk::DrawingArea>();
    above->set_size_request(-1, 2000);
    column->pack_start(*above, Gtk::PACK_SHRINK);
    deferred = Gtk::make_managed<ui::DeferredView>([] { return Gtk::make_managed<Gtk::Label>("made"); }, 40);
    column->pack_start(*deferred, Gtk::PACK_SHRINK);
    deferred->signal_draw().connect(
        [&](const Cairo::RefPtr<Cairo::Context>&) {
          if (!madeWhenFirstShown) madeWhenFirstShown = deferred->made();
          return false;
        },
        false);
    // Scrolled in right after the first frame that placed it, before the
    // frames after which an idle makes it anyway.
    deferred->signal_size_allocate().connect([&](Gtk::Allocation&) {
      if (scrolled) return;
      scrolled = true;
      auto* clock = gtk_widget_get_frame_clock(GTK_WIDGET(deferred->gobj()));
      afterPaint = g_signal_connect(
          clock, "after-paint",
          G_CALLBACK(+[](GdkFrameClock*, std::function<void()>* scroll) { (*scroll)(); }), &scrollOnce);
    });
    column->show_all();
    return column;
  };
  list.emplace(rows, ui::VirtualList::Options{});
  Gtk::Window window;
  window.set_default_size(400, 600);
  window.add(*list);
  window.show_all();
  list->setItemCount(1);
  ASSERT_TRUE(pumpUntil([&] { return madeWhenFirstShown.has_value(); }));
  EXPECT_TRUE(*madeWhenFirstShown);
  EXPECT_GT(list->scrollOffset(), 0);
}

}  // namespace
}  // namespace vessa
