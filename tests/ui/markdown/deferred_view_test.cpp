#include "ui/markdown/deferred_view.h"

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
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

// A document built anew inside a shown scroller (a preview read again)
// makes its views as its rows are placed: each must get its own room, not
// stay unplaced behind the stand-in's height.
TEST_F(DeferredViewTest, a_view_made_while_its_box_is_placed_is_placed_too) {
  Gtk::Window window;
  window.set_default_size(400, 300);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  scroller->add(*column);
  window.add(*scroller);
  window.show_all();
  ASSERT_TRUE(pumpUntil([&] { return column->get_allocated_height() > 1; }));
  Gtk::DrawingArea* made = nullptr;
  for (int round = 0; round < 2; ++round) {
    for (auto* child : column->get_children()) column->remove(*child);
    made = nullptr;
    auto* above = Gtk::make_managed<Gtk::Label>("above");
    auto* deferred = Gtk::make_managed<ui::DeferredView>(
        [&] {
          made = Gtk::make_managed<Gtk::DrawingArea>();
          made->set_size_request(-1, 90);
          return made;
        },
        40);
    column->pack_start(*above, Gtk::PACK_SHRINK);
    column->pack_start(*deferred, Gtk::PACK_SHRINK);
    column->show_all();
    ASSERT_TRUE(pumpUntil([&] { return made != nullptr && made->get_allocated_height() == 90; })) << round;
    ASSERT_TRUE(pumpUntil([&] { return deferred->get_allocated_height() == 90; })) << round;
  }
}

}  // namespace
}  // namespace vessa
