/*
 * Checks that a scale scope passes its factor down to the text inside it, and that the safe area
 * frame and its inset widget together keep content clear of a window's side insets. Both tests lay
 * out real windows and measure the result.
 */
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "ui/gtk_test.h"
#include "ui/ui_scale/horizontal_safe_inset.h"
#include "ui/ui_scale/safe_area_frame.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa {
namespace {

class UiScaleWidgetsTest : public test::GtkTest {};

TEST_F(UiScaleWidgetsTest, the_nearest_scale_scope_gives_the_factor_and_scales_the_text_below_it) {
  Gtk::Label outside("Sessions");
  EXPECT_EQ(ui::UiScaleScope::factorOf(outside), 1) << "1 outside any scope";

  auto* label = Gtk::make_managed<Gtk::Label>("Sessions");
  // The factors don't multiply: the label gets 1.1 from the inner scope, not 0.99. Asked about
  // itself, the inner scope answers with the 0.9 of the scope around it.
  auto* inner = Gtk::make_managed<ui::UiScaleScope>(*label, 1.1);
  auto* outer = Gtk::make_managed<ui::UiScaleScope>(*inner, 0.9);
  Gtk::Window window;
  window.add(*outer);
  window.show_all();
  EXPECT_EQ(ui::UiScaleScope::factorOf(*label), 1.1) << "the nearest scope";
  EXPECT_EQ(ui::UiScaleScope::factorOf(*inner), 0.9);

  int changes = 0;
  inner->signalFactorChanged().connect([&] { ++changes; });
  auto textHeight = [&] {
    int width = 0, height = 0;
    label->get_layout()->get_pixel_size(width, height);
    return height;
  };
  // Measured before the factor grows, as the base for the comparison at 2.0.
  const int atLarge = textHeight();
  inner->setFactor(1.1);
  EXPECT_EQ(changes, 0) << "told only of a change";
  inner->setFactor(2.0);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(pumpUntil([&] { return textHeight() > atLarge; })) << "the label's text is drawn larger";
}

TEST_F(UiScaleWidgetsTest, the_frame_pads_by_the_side_insets_it_keeps_and_none_on_a_wide_tall_window) {
  struct Case {
    int width, height;
    HorizontalInsets window;
    int contentX, contentWidth;
  };
  // 600 less 30 on the right leaves 570 from x 0. 700 less 44 on both sides leaves 612 from x 44.
  // At 800 by 600 the reported 44s are dropped and the content keeps the full 800.
  for (auto c : {Case{600, 800, {0, 30}, 0, 570}, Case{700, 400, {44, 44}, 44, 612}, Case{800, 600, {44, 44}, 0, 800},
                 Case{600, 800, {0, 0}, 0, 600}}) {
    Gtk::Window window;
    window.set_default_size(c.width, c.height);
    auto* content = Gtk::make_managed<Gtk::Box>();
    auto* inset = Gtk::make_managed<ui::HorizontalSafeInset>(*content);
    auto* frame = Gtk::make_managed<ui::SafeAreaFrame>(*inset);
    frame->setWindowInsets(c.window);
    window.add(*frame);
    window.show_all();
    // The window gets its size some turns after show_all(), so position and widths are awaited
    // together.
    ASSERT_TRUE(pumpUntil([&] {
      int x = 0, y = 0;
      content->translate_coordinates(window, 0, 0, x, y);
      return frame->get_allocated_width() == c.width && content->get_allocated_width() == c.contentWidth &&
             x == c.contentX;
    })) << c.width << "x" << c.height << ": content " << content->get_allocated_width();
    EXPECT_EQ(frame->side(), SensorHousingSide::none);
  }
}

}  // namespace
}  // namespace vessa
