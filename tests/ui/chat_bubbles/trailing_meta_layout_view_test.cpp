#include "ui/chat_bubbles/trailing_meta_layout.h"

#include <memory>

#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include "ui/gtk_test.h"

namespace vessa {
namespace {

class TrailingMetaLayoutViewTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (!IsSkipped()) stage_ = std::make_unique<Stage>();
  }
  // Made once GTK is up, which SetUp sees to.
  struct Stage {
    Gtk::Window window;
    Gtk::Box column{Gtk::ORIENTATION_VERTICAL};
  };
  std::unique_ptr<Stage> stage_;
  // A body label and a meta label in a layout `width` wide.
  ui::TrailingMetaLayout& place(Gtk::Widget& body, const char* meta = "12:00", int width = 300) {
    meta_ = Gtk::make_managed<Gtk::Label>(meta);
    layout_ = Gtk::make_managed<ui::TrailingMetaLayout>(body, *meta_);
    stage_->window.set_default_size(width, 100);
    stage_->column.pack_start(*layout_, Gtk::PACK_SHRINK);
    stage_->window.add(stage_->column);
    stage_->window.show_all();
    EXPECT_TRUE(pumpUntil([&] { return layout_->layoutCount() > 0 && meta_->get_allocated_width() > 1; }));
    // The first layout finds the slot; the second sizes to it.
    settle();
    settle();
    return *layout_;
  }
  void settle() {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(stage_->window.gobj()));
    const gint64 before = gdk_frame_clock_get_frame_counter(clock);
    stage_->window.queue_draw();
    ASSERT_TRUE(pumpUntil([&] { return gdk_frame_clock_get_frame_counter(clock) > before; }));
  }
  int metaY() {
    int x = 0, y = 0;
    meta_->translate_coordinates(*layout_, 0, 0, x, y);
    return y;
  }

  Gtk::Label* meta_ = nullptr;
  ui::TrailingMetaLayout* layout_ = nullptr;
};

TEST_F(TrailingMetaLayoutViewTest, a_short_last_line_takes_the_meta_at_its_right_end) {
  auto* body = Gtk::make_managed<Gtk::Label>("hi");
  body->set_xalign(0);
  auto& layout = place(*body);
  EXPECT_TRUE(layout.metaOnLastLine());
  EXPECT_LT(metaY(), body->get_allocated_height());
  EXPECT_TRUE(pumpUntil([&] { return layout.get_allocated_height() == body->get_allocated_height(); }))
      << "no room kept below: " << layout.get_allocated_height();
  int x = 0, y = 0;
  meta_->translate_coordinates(layout, 0, 0, x, y);
  EXPECT_EQ(x + meta_->get_allocated_width(), layout.get_allocated_width());
}

TEST_F(TrailingMetaLayoutViewTest, a_last_line_reaching_the_right_edge_puts_the_meta_below) {
  auto* body = Gtk::make_managed<Gtk::Label>("hi");
  body->set_xalign(1);
  auto& layout = place(*body);
  EXPECT_FALSE(layout.metaOnLastLine());
  EXPECT_EQ(metaY(), body->get_allocated_height() + 2);
  EXPECT_EQ(layout.get_allocated_height(), body->get_allocated_height() + 2 + meta_->get_allocated_height());
}

TEST_F(TrailingMetaLayoutViewTest, a_right_to_left_last_paragraph_puts_the_meta_below) {
  auto* body = Gtk::make_managed<Gtk::Label>("\u05e9\u05dc\u05d5\u05dd");
  body->set_xalign(0);
  auto& layout = place(*body);
  EXPECT_FALSE(layout.metaOnLastLine());
}

TEST_F(TrailingMetaLayoutViewTest, switching_enabled_lays_out_again_only_on_a_change) {
  auto* body = Gtk::make_managed<Gtk::Label>("ok");
  body->set_xalign(0);
  auto& layout = place(*body);
  ASSERT_TRUE(layout.metaOnLastLine());
  const int before = layout.layoutCount();
  layout.setEnabled(true);
  settle();
  EXPECT_EQ(layout.layoutCount(), before);
  layout.setEnabled(false);
  settle();
  EXPECT_GT(layout.layoutCount(), before);
  EXPECT_FALSE(layout.metaOnLastLine());
  EXPECT_EQ(metaY(), body->get_allocated_height() + 2);
}

TEST_F(TrailingMetaLayoutViewTest, text_inside_a_scrolling_area_is_never_the_last_line) {
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  scroller->set_propagate_natural_height(true);
  scroller->add(*Gtk::make_managed<Gtk::Label>("cell"));
  auto& layout = place(*scroller);
  EXPECT_TRUE(ui::TrailingMetaLayout::collectParagraphs(*scroller).empty());
  EXPECT_FALSE(layout.metaOnLastLine());
}

}  // namespace
}  // namespace vessa
