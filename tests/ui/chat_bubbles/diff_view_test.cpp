/*
 * Checks the height, scrolling and painting of a diff view in real GTK windows. The generated
 * diffs have a known number of rows, so an expected height is either that count times
 * diffRowHeight, rounded up, or the 320 px cap. show() returns once the scroller has a page size,
 * and paintedFrom() then repaints until a given row is among those laid out.
 */
#include "ui/chat_bubbles/diff_view.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <cmath>
#include <string>

#include "ui/chat_bubbles/column_stage_test.h"

namespace vessa {
namespace {

// Gives 3 header rows, then `extra`, then `lines` body rows that cycle through removed, added and
// unchanged. diffOf(3) has 6 rows: the header, "-gone 0", "+new 1" and " same 2".
std::string diffOf(int lines, const std::string& extra = {}) {
  std::string text = "--- a/f\n+++ b/f\n@@ -1 +1 @@\n" + extra;
  for (int i = 0; i < lines; ++i) text += (i % 3 == 0 ? "-gone " : i % 3 == 1 ? "+new " : " same ") + std::to_string(i) + "\n";
  return text;
}

class DiffViewTest : public test::ColumnStageTest {
 protected:
  ui::DiffView& show(std::string diff, int width = 420) {
    view_ = Gtk::make_managed<ui::DiffView>(std::move(diff), AppTheme::light(0xFF4682B4), 320);
    stage_->window.set_default_size(width, 600);
    stage_->column.pack_start(*view_, Gtk::PACK_SHRINK);
    stage_->window.add(stage_->column);
    stage_->window.show_all();
    EXPECT_TRUE(pumpUntil([&] { return view_->scroller().get_vadjustment()->get_page_size() > 0; }));
    return *view_;
  }
  // Until a paint laid out rows from `first` on.
  bool paintedFrom(std::size_t first) {
    // paintedRows() changes only with a paint, so one is asked for before waiting.
    view_->canvas().queue_draw();
    return pumpUntil([&] {
      const auto rows = view_->canvas().paintedRows();
      return rows.last > rows.first && rows.first <= first && first < rows.last;
    });
  }
  ui::DiffView* view_ = nullptr;
};

TEST_F(DiffViewTest, a_ten_thousand_line_diff_is_capped_at_320_and_lays_out_only_the_rows_shown) {
  auto& view = show(diffOf(10'000));
  const auto vertical = view.scroller().get_vadjustment();
  EXPECT_EQ(vertical->get_page_size(), 320);
  // The 3 header rows count too. The scroll range spans the whole diff although few rows are laid
  // out.
  EXPECT_EQ(vertical->get_upper(), std::ceil(10'003 * diffRowHeight));
  ASSERT_TRUE(paintedFrom(0));
  // The window shows about 19 rows; painting may reach a little past it.
  const auto shown = view.canvas().paintedRows();
  EXPECT_LT(shown.last - shown.first, 60u);

  const std::size_t middle = 5'000;
  // Brings row 5'000 to the top edge. The first paint ended far above it, so the wait below passes
  // only after a paint at the new offset.
  vertical->set_value(static_cast<double>(middle) * diffRowHeight);
  ASSERT_TRUE(paintedFrom(middle));
  EXPECT_LT(view.canvas().paintedRows().last - view.canvas().paintedRows().first, 60u);
}

TEST_F(DiffViewTest, a_short_diff_is_as_tall_as_its_rows) {
  auto& view = show("-a\n+b\n c\n");
  EXPECT_EQ(view.model().lineCount(), 3u);
  EXPECT_EQ(view.scroller().get_allocated_height(), static_cast<int>(std::ceil(3 * diffRowHeight)));
  EXPECT_EQ(view.scroller().get_vadjustment()->get_upper(), view.scroller().get_vadjustment()->get_page_size());
}

TEST_F(DiffViewTest, in_a_scrolled_list_it_keeps_its_height_up_to_the_cap) {
  struct Case {
    int lines;
    int height;
  };
  for (const auto& c : {Case{3, static_cast<int>(std::ceil(6 * diffRowHeight))}, Case{1'000, 320}}) {
    Gtk::Window window;
    Gtk::ScrolledWindow list;
    Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
    window.set_default_size(400, 500);
    list.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    ui::DiffView view(diffOf(c.lines), AppTheme::light(0xFF4682B4), 320);
    Gtk::Box below;
    // Together with the diff this overflows the 500 px window, so the outer list has to scroll and
    // the diff must not be squeezed: 3 lines give 6 full rows, 1'000 lines stop at 320.
    below.set_size_request(-1, 2000);
    column.pack_start(view, Gtk::PACK_SHRINK);
    column.pack_start(below, Gtk::PACK_SHRINK);
    list.add(column);
    window.add(list);
    window.show_all();
    ASSERT_TRUE(pumpUntil([&] { return view.scroller().get_vadjustment()->get_page_size() > 0; })) << c.lines;
    EXPECT_EQ(view.scroller().get_vadjustment()->get_page_size(), c.height) << c.lines;
  }
}

TEST_F(DiffViewTest, long_lines_scroll_sideways_instead_of_wrapping) {
  // The long row has 301 characters in a 300 px window. With 3 header and 4 body rows it makes the
  // 8 rows expected below.
  auto& view = show(diffOf(4, "+" + std::string(300, 'x') + "\n"), 300);
  const auto sideways = view.scroller().get_hadjustment();
  EXPECT_GT(sideways->get_upper(), 2 * sideways->get_page_size());
  // One row per line at any width.
  EXPECT_EQ(view.canvas().get_allocated_height(), static_cast<int>(std::ceil(8 * diffRowHeight)));
}

}  // namespace
}  // namespace vessa
