/*
 * Shows one markdown icon in a row of a real window and checks that its layout box is its style's
 * size, that its drawing may reach below that box, and that a new style lays the row out again.
 */
#include "ui/markdown/markdown_icon.h"

#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <memory>

#include "ui/gtk_test.h"
#include "ui/private_gdk_display.h"

namespace vessa {
namespace {

class MarkdownIconViewTest : public test::GtkTest {
 protected:
  void TearDown() override {
    // The window goes first because it lives on the private display.
    window_.reset();
    display_.reset();
    GtkTest::TearDown();
  }
  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(MarkdownIconViewTest, the_icon_takes_its_size_in_a_row_and_draws_below_it_unclipped) {
  display_ = std::make_unique<test::PrivateGdkDisplay>();
  window_ = std::make_unique<Gtk::Window>();
  display_->take(*window_);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  auto* icon = Gtk::make_managed<ui::MarkdownIcon>(taskCheckboxIcon(true, 18, 0xFF000000));
  // Without this the row could stretch the icon to its own height, and the height check would
  // measure the row instead.
  icon->set_valign(Gtk::ALIGN_START);
  row->pack_start(*icon, Gtk::PACK_SHRINK);
  window_->add(*row);
  window_->show_all();
  ASSERT_TRUE(pumpUntil([&] { return icon->get_mapped(); }));
  const auto allocation = icon->get_allocation();
  EXPECT_EQ(allocation.get_width(), 18);
  EXPECT_EQ(allocation.get_height(), 18) << "the drop moves no layout";
  const auto clip = icon->get_clip();
  EXPECT_EQ(clip.get_y(), allocation.get_y());
  // The allocation stays 18 high while the clip is 20, so the 2 pixels of overhang cost no space
  // in the row.
  EXPECT_EQ(clip.get_height(), 18 + 2) << "what is drawn below the box still shows";

  icon->setStyle(taskCheckboxIcon(false, 24, 0xFF000000));
  ASSERT_TRUE(pumpUntil([&] { return icon->get_allocated_height() == 24; })) << "a new size lays the row out again";
}

}  // namespace
}  // namespace vessa
