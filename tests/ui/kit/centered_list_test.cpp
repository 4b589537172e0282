/*
 * Lays out the centred lists and a wrapping text in real windows and compares the allocated
 * places, in pixels, with values worked out by hand. open() puts a widget in a window and returns
 * once its size has settled, and placeIn() then reads where a child lies. The results hold only
 * after that wait, because GTK allocates sizes in later passes of its loop.
 */
#include "ui/kit/centered_list.h"

#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/gtk_test.h"

namespace vessa {
namespace {

// A block of a fixed height that would take any width.
Gtk::Widget* block(int height) {
  auto* area = Gtk::make_managed<Gtk::DrawingArea>();
  // A width of -1 sets no minimum, so only the list under test limits how wide the block gets.
  area->set_size_request(-1, height);
  area->set_hexpand(true);
  return area;
}

// Where a widget lies in the window, as x, y, width, height.
std::vector<int> placeIn(Gtk::Window& window, Gtk::Widget& widget) {
  int x = 0, y = 0;
  widget.translate_coordinates(window, 0, 0, x, y);
  return {x, y, widget.get_allocated_width(), widget.get_allocated_height()};
}

class CenteredListTest : public test::GtkTest {
 protected:
  void open(Gtk::Widget& list, int width, int height) {
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(width, height);
    window_->add(list);
    window_->show_all();
    // The list must get exactly the size asked for, as the expected places are computed from it.
    ASSERT_TRUE(pumpUntil([&] { return list.get_allocated_width() == width && list.get_allocated_height() == height; }));
    runUntilIdle();
    // The condition is never true, so this runs the loop for the full 50 ms and lets layout passes
    // queued by the first one finish.
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  }
  void TearDown() override { window_.reset(); }

  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(CenteredListTest, the_column_is_centred_up_to_its_width_and_from_top_to_bottom_until_it_scrolls) {
  // In a window of 900 the column of 400 starts at (900 - 400) / 2 = 250; in one of 300 the
  // padding leaves 300 - 32 = 268, starting at 16. Two blocks are 100 + 10 + 100 = 210 high, so
  // they start at (600 - 210) / 2 = 195.
  struct Case {
    const char* what;
    int windowWidth;
    int blocks;
    // The first block's x, y and width.
    std::vector<int> first;
    // Eight blocks take 870 and with the padding 902, more than the window's 600, so the column
    // starts at the padding and scrolls.
    bool scrolls;
  };
  // Blocks of 100 with 10 between them and 16 of padding; at most 400 wide.
  const Case cases[] = {
      {"wide and short", 900, 2, {250, 195, 400}, false},
      {"narrow and short", 300, 2, {16, 195, 268}, false},
      {"wide and tall", 900, 8, {250, 16, 400}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Gtk::Widget*> children;
    for (int i = 0; i < c.blocks; ++i) children.push_back(block(100));
    auto list = std::make_unique<ui::CenteredList>(children, ui::CenteredList::Options{16, 400, 10});
    open(*list, c.windowWidth, 600);
    const auto first = placeIn(*window_, *children.front());
    EXPECT_EQ(std::vector<int>(first.begin(), first.begin() + 3), c.first);
    EXPECT_EQ(first[3], 100);
    const auto adjustment = list->get_vadjustment();
    EXPECT_EQ(adjustment->get_upper() > adjustment->get_page_size(), c.scrolls);
    if (!c.scrolls) {
      // As far from the foot as from the head.
      const auto last = placeIn(*window_, *children.back());
      // For two blocks the last one ends at 195 + 210 = 405, which leaves 195 below it.
      EXPECT_EQ(600 - (last[1] + last[3]), first[1]);
    }
    window_.reset();
  }
}

TEST_F(CenteredListTest, the_reverse_list_stacks_item_zero_at_the_bottom_and_opens_at_its_end) {
  // Records which items the list has built, by index. It has 40 places from the start because the
  // builder writes into it again after the count grows.
  std::vector<Gtk::Widget*> built(40, nullptr);
  auto list = std::make_unique<ui::CenteredReverseList>(
      3, [&](int index) { return built[index] = block(100); }, ui::CenteredReverseList::Options{16, 400});
  open(*list, 900, 600);
  ASSERT_TRUE(built[0] && built[1] && built[2]);
  const auto zero = placeIn(*window_, *built[0]);
  const auto one = placeIn(*window_, *built[1]);
  // The foot of item 0 is at 584 and its top at 484, where item 1 has to end.
  EXPECT_EQ(zero[1] + zero[3], 600 - 16) << "at the foot, above the padding";
  EXPECT_EQ(one[1] + one[3], zero[1]) << "item 1 right above item 0";
  // Centred in the row it is given (the list keeps a strip for its bar).
  auto* row = built[0]->get_parent();
  const auto space = placeIn(*window_, *row);
  EXPECT_GT(space[2], 800);
  EXPECT_EQ(zero[2], 400);
  EXPECT_EQ(zero[0] - space[0], (space[2] - 400) / 2);

  // Cleared so that an entry set below can only come from a build after the count changed; the old
  // pointers may no longer be valid.
  std::fill(built.begin(), built.end(), nullptr);
  list->setItemCount(40);
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  ASSERT_NE(built[0], nullptr);
  EXPECT_EQ(placeIn(*window_, *built[0])[1], 600 - 16 - 100) << "the end of a long list is in view";
  // Forty blocks of 100 are 4000 high and the window shows 600, so item 39 lies far above the
  // view.
  EXPECT_EQ(built[39], nullptr) << "items far out of view are not built";
}

TEST_F(CenteredListTest, wrapped_text_in_a_view_measured_without_a_width_is_shown_whole_after_the_first_layout) {
  auto* text = Gtk::make_managed<Gtk::Label>(
      "A notice long enough that in a narrow view it wraps onto several lines, all of which must show.");
  text->set_line_wrap(true);
  text->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  auto scroller = std::make_unique<Gtk::ScrolledWindow>();
  // As the overlays hold their content: no bar, as tall as the content.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_EXTERNAL);
  scroller->set_propagate_natural_height(true);
  scroller->add(*ui::heightFollowingWidth(*text));
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->pack_start(*scroller, Gtk::PACK_SHRINK);
  open(*column, 200, 600);
  // The height is asked for at the width the label really got, and the view has to reach it; this
  // can take more than one layout pass, so it is waited for.
  ASSERT_TRUE(pumpUntil([&] {
    int minimum = 0, natural = 0;
    text->get_preferred_height_for_width(text->get_allocated_width(), minimum, natural);
    return natural > 0 && scroller->get_allocated_height() >= natural;
  })) << "the view is as tall as the text at its width";
  // The height without a given width stands for a single line. Without this check the test would
  // also pass on a text that never wrapped.
  int oneLine = 0, unused = 0;
  text->get_preferred_height(oneLine, unused);
  EXPECT_GT(text->get_allocated_height(), oneLine) << "the text does wrap here";
}

}  // namespace
}  // namespace vessa
