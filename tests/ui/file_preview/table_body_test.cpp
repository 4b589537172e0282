/*
 * Builds a table body over a made-up CSV head in a real window and checks what ends up on screen.
 * Text goes through csvHead() into a preview, show() lays it out at a known width, and cells()
 * reads the labels back row by row. Later previews arrive through update(), which either keeps the
 * widgets or swaps the empty card for a table. The sizes the body asks to load are collected in
 * asked_, so a test can tell whether scrolling led to a request. Measurements wait for the main
 * loop, because GTK allocates sizes there and not when a widget is added.
 */
#include "ui/file_preview/table_body.h"

#include <gtest/gtest.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "theme/app_theme.h"
#include "ui/file_preview/preview_cards.h"
#include "ui/file_preview/progressive_text_shell.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

// The head of a CSV file of `size` bytes, as the table body gets it.
std::shared_ptr<const ProgressivePreview> csvHead(const std::string& text, std::int64_t size) {
  // The head counts as truncated when its text is shorter than the claimed file size: a 20-byte
  // text with size 4096 is truncated, the same text with size 20 is not.
  FilePreview preview{.kind = FilePreviewKind::table, .mime = "text/csv", .size = size,
                      .truncated = static_cast<std::int64_t>(text.size()) < size, .text = text, .textBytes = text};
  return std::make_shared<const ProgressivePreview>(ProgressivePreview::initial("data.csv", std::move(preview)));
}

// The heading comes on top of `count`: numberedRows(2) gives "id,name", "1,row 1" and "2,row 2",
// three lines in total.
std::string numberedRows(int count) {
  std::string text = "id,name\n";
  for (int row = 1; row <= count; ++row) text += std::to_string(row) + ",row " + std::to_string(row) + "\n";
  return text;
}

class TableBodyViewTest : public test::GtkTest {
 protected:
  // The body is owned by the fixture and not managed by GTK, so destroying it first also takes it
  // out of the window while the window still exists.
  void TearDown() override {
    body_.reset();
    window_.reset();
  }
  // Can be called again within a test; each call makes a new window and body. It returns void
  // because gtest's fatal assertions need that.
  void show(std::shared_ptr<const ProgressivePreview> value, int width = 500) {
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(width, 300);
    const AppTheme theme = AppTheme::light(defaultThemeSeed);
    // The theme is captured by value since the body keeps running after this function's local is
    // gone. The last argument records each requested byte count.
    body_ = std::make_unique<ui::TableBody>([theme] { return theme; }, L10nContext(), std::move(value),
                                            [this](std::int64_t bytes) { asked_.push_back(bytes); });
    window_->add(*body_);
    window_->show_all();
    // Sizes and positions mean nothing before the first allocation, so the wait ends once the body
    // has the window's full width.
    ASSERT_TRUE(pumpUntil([&] { return body_->get_allocated_width() == width; }));
  }
  // The cell labels of the table in row order.
  std::vector<Gtk::Label*> cells() {
    // Both loops stop at the first empty grid position, so a gap inside a row would hide the cells
    // after it. A child that is not a label comes back as null, and no table gives an empty list.
    auto* table = body_->table();
    if (table == nullptr) return {};
    std::vector<Gtk::Label*> found;
    for (int row = 0; table->get_child_at(0, row) != nullptr; ++row) {
      for (int column = 0; auto* cell = table->get_child_at(column, row); ++column) {
        found.push_back(dynamic_cast<Gtk::Label*>(cell));
      }
    }
    return found;
  }
  void scrollToEnd() {
    auto adjustment = body_->scroller().get_vadjustment();
    // Until the content is taller than the page there is nothing to scroll, and the value set
    // below would be zero.
    ASSERT_TRUE(pumpUntil([&] { return adjustment->get_upper() > adjustment->get_page_size(); }));
    // An adjustment's highest value is its upper bound less one page: with 4000 px of rows and a
    // 300 px page, that is 3700.
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    // The condition is never true, so this simply runs the main loop for 150 ms. A case that
    // expects no request needs that time for an unwanted one to show up.
    pumpUntil([] { return false; }, std::chrono::milliseconds(150));
  }

  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::TableBody> body_;
  std::vector<std::int64_t> asked_;
};

TEST_F(TableBodyViewTest, a_short_header_row_is_named_past_its_end_and_every_row_fills_the_columns) {
  const std::string longCell(400, 'w');
  // The heading has three cells and row 1 has five, so the table gets five columns. The blank
  // second heading and the two past the end are named by position, and rows 2 and 3 are filled up
  // with blanks.
  show(csvHead("id,,kind\n1,ann,x,extra,more\n2,,y\n3,bo,z,," + longCell + "\n", 4096));
  auto* table = body_->table();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->get_accessible()->get_name(), "file-preview-table");
  std::vector<std::string> texts;
  for (auto* cell : cells()) {
    ASSERT_NE(cell, nullptr);
    texts.push_back(cell->get_text());
  }
  // Four rows of five labels in reading order; a missing or empty cell holds a single space, not
  // an empty string.
  EXPECT_EQ(texts, (std::vector<std::string>{"id", "Column 2", "kind", "Column 4", "Column 5",  //
                                             "1", "ann", "x", "extra", "more",                  //
                                             "2", " ", "y", " ", " ",                           //
                                             "3", "bo", "z", " ", longCell}));
  // In this order the last label is the 400-character cell and the first is the heading "id".
  const auto shown = cells();
  EXPECT_EQ(shown.back()->get_accessible()->get_name(), longCell) << "a cell is read out as its text";
  EXPECT_TRUE(shown.back()->get_selectable());
  EXPECT_LE(shown.back()->get_allocated_width(), 240) << "a long cell wraps at the column's cap";
  EXPECT_EQ(shown.back()->get_layout()->get_line_count(), 3) << "and is cut after three lines";
  EXPECT_TRUE(shown.back()->get_layout()->is_ellipsized());
  EXPECT_EQ(shown.front()->get_allocated_height(), 34) << "the heading row's height";
  EXPECT_FALSE(body_->showsCutBanner());

  // The same text with a load running is not read or laid out again.
  test::FinalizeWatch watch;
  watch.watch(*table);
  // Built afresh from equal text, so the body cannot recognise it by its pointer.
  const auto held = csvHead("id,,kind\n1,ann,x,extra,more\n2,,y\n3,bo,z,," + longCell + "\n", 4096);
  body_->update(std::make_shared<const ProgressivePreview>(held->copyWith({.loadingMore = true})));
  // A rebuilt table would have finalized the watched widget; zero means the old one is still in
  // use.
  EXPECT_EQ(watch.finalizedCount(), 0u);
  EXPECT_TRUE(body_->shell().showsLoadingMore());
}

TEST_F(TableBodyViewTest, a_cells_text_is_selected_by_dragging_over_it) {
  show(csvHead("name,role\nann,maintainer\n", 4096));
  Gtk::Label* cell = cells().back();
  ASSERT_TRUE(pumpUntil([&] { return cell->get_mapped(); }));
  const auto place = leftMiddleOf(*cell);
  // The press starts 4 px before the place found and the drag runs one cell width to the right, so
  // both ends of the word lie within it. The event times rise from step to step, as those of a
  // real drag do.
  const double x = place.x - 4;
  sendPointer(place.window, GDK_BUTTON_PRESS, x, place.y, 1000);
  sendPointer(place.window, GDK_MOTION_NOTIFY, x + 20, place.y, 1010);
  sendPointer(place.window, GDK_MOTION_NOTIFY, x + cell->get_allocated_width(), place.y, 1020);
  sendPointer(place.window, GDK_BUTTON_RELEASE, x + cell->get_allocated_width(), place.y, 1030);
  int start = 0, end = 0;
  ASSERT_TRUE(cell->get_selection_bounds(start, end));
  EXPECT_EQ(cell->get_text().substr(start, end - start), "maintainer");
}

TEST_F(TableBodyViewTest, the_table_is_inset_as_text_is_for_the_windows_width) {
  const struct {
    int width;
    int inset;
  } cases[] = {{500, 16}, {800, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    show(csvHead("name\nann\n", 4096), c.width);
    // Neither start value is a valid inset, so a failed translation cannot pass for a match.
    int x = -1, y = -1;
    ASSERT_TRUE(pumpUntil([&] {
      body_->table()->translate_coordinates(*body_, 0, 0, x, y);
      return x == c.inset;
    })) << "the table starts at " << x;
    EXPECT_EQ(y, c.inset);
  }
}

TEST_F(TableBodyViewTest, near_the_end_a_growing_table_asks_for_more_until_rows_were_cut) {
  const struct {
    const char* name;
    int rows;
    bool banner;
    bool asks;
  } cases[] = {
      {"a table still growing", 120, false, true},
      {"a table past its row limit", 260, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asked_.clear();
    // One mebibyte is far more than either text, so both previews count as truncated. What differs
    // between the cases is the row limit: 120 rows stay under 200, 260 go past it.
    show(csvHead(numberedRows(c.rows), 1 << 20));
    EXPECT_EQ(body_->showsCutBanner(), c.banner);
    if (c.banner) {
      EXPECT_EQ(body_->cutBannerText(), "Showing first 200 rows and 20 columns");
    }
    scrollToEnd();
    EXPECT_EQ(!asked_.empty(), c.asks);
  }
}

TEST_F(TableBodyViewTest, a_table_without_rows_says_so_until_rows_arrive) {
  // Blank lines and a line of bare commas hold no cell text, so they do not count as rows.
  show(csvHead("\n\n,,\n", 1 << 20));
  ASSERT_NE(body_->emptyCard(), nullptr);
  EXPECT_EQ(body_->emptyCard()->message(), "Empty table");
  EXPECT_TRUE(body_->emptyCard()->get_mapped());
  EXPECT_EQ(body_->table(), nullptr);

  // The blank lines are still at the front, yet the table starts at "name": they add no rows once
  // real ones arrive.
  body_->update(csvHead("\n\n,,\nname\nann\n", 1 << 20));
  EXPECT_EQ(body_->emptyCard(), nullptr);
  ASSERT_NE(body_->table(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return body_->table()->get_mapped(); }));
  std::vector<std::string> texts;
  for (auto* cell : cells()) texts.push_back(cell->get_text());
  EXPECT_EQ(texts, (std::vector<std::string>{"name", "ann"}));
}

}  // namespace
}  // namespace vessa
