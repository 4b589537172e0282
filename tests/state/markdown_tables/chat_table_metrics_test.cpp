/*
 * Covers the path from cell text to a drawn table: Markdown cells become spans, spans give column
 * widths, and the grid lays rows out in those widths. The width tests replace text measuring with
 * ten pixels a character, so the padding and the limits can be checked by plain arithmetic. The
 * grid tests use pinned fonts and ask for rows through a callback, which lets them count how many
 * rows are really laid out. Hit testing, boxes, selection and copying are checked on such grids,
 * and a golden image covers the painting.
 */
#include "state/markdown_tables/chat_table_metrics.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/text/utf8.h"
#include "state/markdown_math/markdown_math_box.h"
#include "state/markdown_tables/chat_table_grid_layout.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/markdown_tables/goldens";

// Ten pixels a character, so the widths of the rules come out exact.
double tenPerCharacter(const MarkdownRichText& text) { return 10.0 * static_cast<double>(utf8CodePointCount(text.text)); }

MarkdownInlineSpans plain(const std::string& text) {
  MarkdownInlineSpans spans;
  spans.span.text = text;
  return spans;
}

double columnWidth(const std::string& header, const std::vector<std::string>& cells) {
  const auto headerSpans = plain(header);
  std::vector<MarkdownInlineSpans> cellSpans;
  for (const auto& cell : cells) cellSpans.push_back(plain(cell));
  std::vector<const MarkdownInlineSpans*> pointers;
  // The pointers are taken in a second loop, once cellSpans has stopped growing. Taken in the
  // first, they would dangle as soon as the vector moved its elements.
  for (const auto& cell : cellSpans) pointers.push_back(&cell);
  // The two text styles can stay empty, since tenPerCharacter looks at nothing but the characters.
  return chatTableColumnPreferredWidth(headerSpans, pointers, {}, {}, tenPerCharacter);
}

TEST(ChatTableColumnWidth, columns_take_their_content_between_96_and_250) {
  struct Case {
    const char* name;
    std::string header;
    std::vector<std::string> cells;
    double width;
  };
  const std::string oneWord200(20, 'w');
  std::string longLine;
  for (int i = 0; i < 60; ++i) longLine += "word ";
  // The widths are the longest text plus 16 of padding, held between 96 and 250. Name gives 40 +
  // 16 = 56 and is raised to 96; the 21 characters of the sentence give 210 + 16 = 226; the line
  // of 300 characters is cut to 250.
  const std::vector<Case> cases = {
      {"short header over short cells", "Name", {"a", "bc"}, 96},
      {"a cell of 300 characters", "Name", {longLine}, 250},
      {"one word 200 wide: minimum 180, preferred 216", "N", {oneWord200}, 216},
      {"a header word 200 wide", oneWord200, {"a"}, 216},
      {"a sentence under a short header", "N", {"twelve chars and more"}, 226},
      {"blank cells do not count", "N", {"   ", ""}, 96},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(columnWidth(c.header, c.cells), c.width) << c.name;
}

TEST(ChatTableColumnWidth, the_widest_word_is_measured_piece_by_piece) {
  // Spaces, tabs and line feeds all separate words, and the widest word counts, not the sum: in
  // the fourth text that is three, at 50. Blank text has no word and measures 0.
  const std::vector<std::pair<std::string, double>> cases = {
      {"", 0}, {"   ", 0}, {"a bb ccc", 30}, {"  one\ttwo\nthree  ", 50}, {"single", 60}};
  for (const auto& [text, width] : cases) {
    EXPECT_DOUBLE_EQ(chatTableWrappedTextWidth(text, {}, tenPerCharacter), width) << text;
  }
}

TEST(ChatTableColumnWidth, metrics_sum_the_columns_and_fall_back_to_720_unbounded) {
  const std::vector<MarkdownInlineSpans> headers = {plain("Name"), plain("N")};
  const std::vector<std::vector<MarkdownInlineSpans>> rows = {{plain("a"), plain(std::string(20, 'w'))}};
  const auto unbounded = chatTableLayoutMetrics(headers, rows, std::nullopt, {}, {}, tenPerCharacter);
  EXPECT_EQ(unbounded.viewportWidth, 720);
  EXPECT_EQ(unbounded.columnWidths, (std::vector<double>{96, 216}));
  // The 2 is added once for the whole table, on top of the column widths, not once for each
  // column.
  EXPECT_EQ(unbounded.tableWidth, 96 + 216 + 2);
  // A given width is used as it is, even when the table of 314 is wider.
  EXPECT_EQ(chatTableLayoutMetrics(headers, rows, 300.0, {}, {}, tenPerCharacter).viewportWidth, 300);
}

TEST(ChatTableColumnWidth, pango_measures_short_and_long_columns_within_the_bounds) {
  ASSERT_TRUE(test::pinTestFonts());
  const auto theme = AppTheme::light(defaultThemeSeed);
  const auto lineWidth = pangoChatTableLineWidth();
  std::string longLine;
  for (int i = 0; i < 60; ++i) longLine += "word ";
  const std::vector<MarkdownInlineSpans> headers = {plain("Id"), plain("Notes")};
  const std::vector<std::vector<MarkdownInlineSpans>> rows = {{plain("1"), plain(longLine)}};
  const auto metrics = chatTableLayoutMetrics(headers, rows, std::nullopt, chatTableHeaderTextStyle(theme),
                                              chatTableBodyTextStyle(theme), lineWidth);
  // One column falls below the lower limit and the other goes past the upper one, so the result is
  // exact although real glyphs are measured.
  EXPECT_EQ(metrics.columnWidths, (std::vector<double>{96, 250}));
}

// A box that takes a share of the line it is measured for, and grows when
// told to, as an image does when its pixels arrive.
class ShareBox : public MarkdownInlineBox {
 public:
  ShareBox(double share, double height) : share_(share), height_(height) {}
  // The width depends on the room offered, which lets a test read back how much room the grid gave
  // the box.
  MarkdownBoxSize measure(double available) const override { return {available * share_, height_}; }
  void paint(cairo_t*, const KitRect&) const override {}
  std::string plainText() const override { return {}; }
  // The height is set before changed() is called, so whoever measures in response already gets the
  // new size.
  void grow(double height) {
    height_ = height;
    changed();
  }

 private:
  double share_;
  double height_;
};

MarkdownRichText withBox(const std::string& before, std::shared_ptr<MarkdownInlineBox> box, const MarkdownTextStyle& style) {
  MarkdownRichText rich;
  rich.base = style;
  // The box is held by an object replacement character, and the run covers exactly its bytes.
  // After "a " the run goes from 2 to 5, because the character takes three bytes in UTF-8.
  rich.text = before + "\uFFFC";
  MarkdownTextRun run;
  run.start = before.size();
  run.end = rich.text.size();
  run.box = std::move(box);
  rich.runs.push_back(std::move(run));
  return rich;
}

TEST(ChatTableColumnWidth, math_measures_as_its_tex_and_other_boxes_as_four_wide_characters) {
  MarkdownInlineOptions options;
  options.mathBox = markdownInlineMathBox;
  struct Case {
    std::string cell;
    double width;
  };
  // The TeX without its dollar signs is measured like text. The fraction has 17 characters and
  // gives 186, x alone is raised to 96, and the sum of 41 characters is cut to 250.
  const std::vector<Case> cases = {
      {"$\\frac{a}{bcdefgh}$", 10 * 17 + 16},
      {"$x$", 96},
      {"$a" + [] {
         std::string sum;
         for (int i = 0; i < 20; ++i) sum += "+a";
         return sum;
       }() + "$",
       250},
  };
  for (const auto& c : cases) {
    const auto header = plain("F");
    const auto cell = chatTableCellContent(c.cell, options);
    ASSERT_EQ(cell.span.runs.size(), 1u) << c.cell;
    // Without this check a formula that failed to typeset would pass unnoticed, as its source text
    // could measure the same.
    ASSERT_NE(cell.span.runs.front().box, nullptr) << c.cell << " is typeset";
    EXPECT_EQ(chatTableColumnPreferredWidth(header, {&cell}, {}, {}, tenPerCharacter), c.width) << c.cell;
  }
  MarkdownInlineSpans image;
  image.span = withBox("", std::make_shared<ShareBox>(0.5, 10), {});
  // A box without a text form gets four wide letters in its place for measuring, whatever its real
  // size.
  EXPECT_EQ(measurableCopyOf(image.span).text, "MMMM");
}

TEST(ChatTableCellContent, cells_are_inline_markdown_and_other_blocks_stay_as_written) {
  MarkdownInlineOptions options;
  // With this option an image yields its alt text, which is why the chart case has text to compare
  // and no link.
  options.showImageAlt = true;
  struct Case {
    std::string text;
    std::string plain;
    std::optional<std::string> href;
  };
  const std::vector<Case> cases = {
      {"  **bold** and `code`  ", "bold and code", std::nullopt},
      {"[main](src/main.rs:12)", "main", "src/main.rs:12"},
      {"see `src/app/main.cpp:3`", "see src/app/main.cpp:3", "vessapath:src/app/main.cpp:3"},
      {"![a chart](chart.png)", "a chart", std::nullopt},
      {"# not a heading", "# not a heading", std::nullopt},
      {"- not a list", "- not a list", std::nullopt},
      {"   ", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto spans = chatTableCellContent(c.text, options);
    EXPECT_EQ(spans.plainText(), c.plain) << c.text;
    std::optional<std::string> href;
    for (const auto& run : spans.span.runs) {
      if (run.href) href = run.href;
    }
    EXPECT_EQ(href, c.href) << c.text;
  }
}

// Builds the styles and cell texts for the grids below from one light theme, as a card would. The
// fonts are pinned before each test because row heights and glyph positions follow from them.
class ChatTableGridTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }

  ChatTableGridStyle style() const {
    ChatTableGridStyle style;
    style.headerStyle = chatTableHeaderTextStyle(theme);
    style.bodyStyle = chatTableBodyTextStyle(theme);
    style.borderColor = theme.colorScheme.outlineVariant;
    style.headerTint = withOpacity(theme.colorScheme.onSurface, 0.04);
    return style;
  }
  MarkdownRichText body(const std::string& text) const {
    MarkdownInlineOptions options;
    options.baseStyle = chatTableBodyTextStyle(theme);
    options.colorScheme = theme.colorScheme;
    return chatTableCellContent(text, options).span;
  }
  // The header text is set as it is, whereas body() runs its text through the cell's Markdown.
  MarkdownRichText header(const std::string& text) const {
    MarkdownRichText rich;
    rich.text = text;
    rich.base = chatTableHeaderTextStyle(theme);
    return rich;
  }

  AppTheme theme = AppTheme::light(defaultThemeSeed);
};

TEST_F(ChatTableGridTest, a_table_of_ten_thousand_rows_lays_out_only_the_rows_on_screen) {
  int asked = 0;
  // The three metrics are the viewport width, the column widths and the table width, and the last
  // must agree with the columns: 96 + 120 + 2 = 218.
  ChatTableGridLayout grid({720, {96, 120}, 218}, {std::nullopt, ChatTableAlign::right}, {header("Id"), header("Value")},
                           10000, [&](int row) {
                             // The callback is how the grid gets its rows, so this counter shows
                             // which work was put off. The 5 in the returned row is its line
                             // limit.
                             ++asked;
                             return ChatTableGridLayout::Row{{body(std::to_string(row)), body("value")}, 5};
                           },
                           style());
  grid.layoutRows(0, 600);
  // Each row laid out has been asked for once, with no second call for the same row.
  EXPECT_EQ(grid.laidOutBodyRows(), asked);
  EXPECT_GT(asked, 10);
  EXPECT_LT(asked, 40) << "rows below the screen wait";
  grid.layoutRows(150000, 150600);
  // The limit is twice the 40 allowed for the first screen. That leaves room for a second
  // screenful but not for the thousands of rows jumped over.
  EXPECT_LT(grid.laidOutBodyRows(), 80) << "a jump far down skips the rows between";
  // The x of 100 lies past the first column's 96, hence column 1. The rectangle found for the cell
  // must contain the same point, so both lookups agree even far down.
  const auto cell = grid.cellAt(100, 150010);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->col, 1);
  const KitRect rect = grid.cellRect(*cell);
  EXPECT_TRUE(rect.contains(100, 150010));
}

TEST_F(ChatTableGridTest, cells_cut_at_their_line_limit_and_links_are_found_under_their_glyphs) {
  std::string longText;
  for (int i = 0; i < 20; ++i) longText += "many words ";
  for (int limit : {5, 14}) {
    ChatTableGridLayout grid({720, {120, 200}, 322}, {std::nullopt, std::nullopt}, {header("Link"), header("Text")}, 1,
                             [&](int) {
                               return ChatTableGridLayout::Row{{body("[guide](docs/guide.md)"), body(longText)}, limit};
                             },
                             style());
    grid.layoutRows(0, 1000);
    // The 220 characters need more than 5 lines in a column 200 wide but fit in 14, so the same
    // text is cut under one limit and whole under the other.
    EXPECT_EQ(grid.cellEllipsized({1, 1}), limit == 5) << limit;
    const KitRect link = grid.cellRect({0, 1});
    EXPECT_EQ(grid.linkAt(link.x + 12, link.y + link.height / 2), "docs/guide.md");
    // The point is still inside the cell, but a link answers where its glyphs are and not across
    // the whole cell.
    EXPECT_EQ(grid.linkAt(link.x + link.width - 4, link.y + link.height / 2), std::nullopt) << "past its glyphs";
    EXPECT_GE(grid.cellRect({0, 0}).height, 28);
  }
}

TEST_F(ChatTableGridTest, boxes_in_cells_measure_into_their_column_and_lay_the_row_out_again_when_they_grow) {
  auto share = std::make_shared<ShareBox>(0.5, 10);
  MarkdownInlineOptions options;
  options.baseStyle = chatTableBodyTextStyle(theme);
  options.mathBox = markdownInlineMathBox;
  const MarkdownRichText math = chatTableCellContent("$\\frac{\\frac{a}{b}}{\\frac{c}{d}}$", options).span;
  ChatTableGridLayout grid({720, {200, 120, 120}, 442}, {std::nullopt, std::nullopt, std::nullopt},
                           {header("Picture"), header("Formula"), header("Text")}, 1,
                           [&](int) {
                             return ChatTableGridLayout::Row{
                                 {withBox("a ", share, chatTableBodyTextStyle(theme)), math, body("text")}, 5};
                           },
                           style());
  grid.layoutRows(0, 1000);
  // Two of the three cells hold a box; the plain text cell adds none.
  ASSERT_EQ(grid.laidBoxes().size(), 2u);
  const auto picture = grid.boxesIn({0, 1});
  ASSERT_EQ(picture.size(), 1u);
  // The column is 200 wide and padding takes 16, so a share of one half comes to 92.
  EXPECT_NEAR(picture.front().bounds.width, 0.5 * (200 - 16), 0.01) << "half of the cell's room";
  const KitRect pictureCell = grid.cellRect({0, 1});
  EXPECT_GT(picture.front().bounds.x, pictureCell.x);
  EXPECT_LE(picture.front().bounds.x + picture.front().bounds.width, pictureCell.x + pictureCell.width);

  const auto formula = grid.boxesIn({1, 1});
  ASSERT_EQ(formula.size(), 1u);
  const KitRect formulaCell = grid.cellRect({1, 1});
  EXPECT_GT(formula.front().bounds.height, 16) << "a fraction of fractions is taller than a line of text";
  EXPECT_GE(formula.front().bounds.y, formulaCell.y) << "the row is as tall as the formula";
  EXPECT_LE(formula.front().bounds.y + formula.front().bounds.height, formulaCell.y + formulaCell.height);
  const auto centre = formula.front().bounds;
  const auto hit = grid.boxAt(centre.x + centre.width / 2, centre.y + centre.height / 2);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->box, formula.front().box);

  // The height is taken before the box grows, to compare the row with itself.
  const double before = grid.height();
  share->grow(120);
  // The grid keeps its laid rows until this call, which measures the boxes again.
  grid.relayout();
  // The box grows by 110, but the row was already as tall as its formula, so the grid gains less
  // than that. Hence the lower bound of 60.
  EXPECT_GT(grid.height(), before + 60) << "the grown picture's row";
  EXPECT_GE(grid.cellRect({0, 1}).height, 120);
}

TEST_F(ChatTableGridTest, a_selection_copies_cells_by_tabs_rows_by_line_feeds_and_math_as_its_tex) {
  MarkdownInlineOptions options;
  options.baseStyle = chatTableBodyTextStyle(theme);
  options.mathBox = markdownInlineMathBox;
  const std::vector<std::vector<std::string>> rows = {{"one", "two"}, {"three", "x $a^2$ y"}};
  const int bodyRows = 3000;
  ChatTableGridLayout grid({720, {120, 120}, 242}, {std::nullopt, std::nullopt}, {header("A"), header("B")}, bodyRows,
                           [&](int row) {
                             ChatTableGridLayout::Row laid;
                             for (int c = 0; c < 2; ++c) {
                               // The first two rows have fixed texts for the cases below; the
                               // others are named by their place, so that the end of a long copy
                               // can be recognised.
                               const std::string text = row < 2 ? rows[static_cast<std::size_t>(row)][c]
                                                                : "r" + std::to_string(row) + "c" + std::to_string(c);
                               laid.cells.push_back(chatTableCellContent(text, options).span);
                             }
                             return laid;
                           },
                           style());
  grid.layoutRows(0, 300);
  struct Case {
    const char* name;
    ChatTableSelection selection;
    std::string copied;
  };
  // A position is a cell, column first, and an offset into its text. The third case starts after
  // the o of one, runs on through the rest of that row and stops four characters into three. An
  // end of npos stands for the end of the cell.
  const std::vector<Case> cases = {
      {"within a cell", {{{0, 1}, 1}, {{0, 1}, 3}}, "ne"},
      {"either way round", {{{0, 1}, 3}, {{0, 1}, 1}}, "ne"},
      {"across cells and rows", {{{0, 1}, 1}, {{0, 2}, 4}}, "ne\ttwo\nthre"},
      {"a box copies as its TeX", {{{1, 2}, 0}, {{1, 2}, std::string::npos}}, "x a^2 y"},
      {"empty", {{{0, 1}, 2}, {{0, 1}, 2}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(grid.selectedText(c.selection), c.copied) << c.name;

  const std::string whole = grid.selectedText(grid.wholeSelection());
  EXPECT_TRUE(whole.starts_with("A\tB\none\ttwo\nthree\tx a^2 y\n")) << whole.substr(0, 40);
  // The last row's text is there, yet the count below stays under 40: copying takes the rows from
  // the callback without laying them out.
  EXPECT_TRUE(whole.ends_with("r2999c0\tr2999c1")) << "rows not laid out yet are copied too";
  EXPECT_LT(grid.laidOutBodyRows(), 40);

  const KitRect cell = grid.cellRect({1, 1});
  // The cell at column 1, row 1 holds two, so its end is offset 3.
  const auto inside = grid.positionAt(cell.x + cell.width - 2, cell.y + cell.height / 2);
  EXPECT_EQ(inside, (ChatTableTextPosition{{1, 1}, 3})) << "past the text is its end";
  EXPECT_EQ(grid.positionAt(-50, -50), (ChatTableTextPosition{{0, 0}, 0})) << "outside the grid is its nearest cell";
}

TEST_F(ChatTableGridTest, a_table_card_matches_its_golden) {
  const std::vector<std::vector<std::string>> rows = {
      {"`a.txt`", "12", "plain **text**"},
      {"[image.png](assets/image.png)", "4096", "a picture with a caption long enough to wrap"},
      {"", "7", "—"},
  };
  ChatTableGridLayout grid({720, {110, 96, 150}, 358}, {std::nullopt, ChatTableAlign::right, ChatTableAlign::center},
                           {header("Name"), header("Size"), header("Kind")}, static_cast<int>(rows.size()),
                           [&](int row) {
                             ChatTableGridLayout::Row laid;
                             for (const auto& cell : rows[static_cast<std::size_t>(row)]) laid.cells.push_back(body(cell));
                             return laid;
                           },
                           style());
  // All three rows are laid out before the height is read, since the image size below is taken
  // from it.
  grid.layoutRows(0, 1000);
  EXPECT_TRUE(test::matchesGolden(goldens / "table_card.png", 360, static_cast<int>(std::ceil(grid.height())) + 2,
                                  [&](cairo_t* cr) {
                                    // The table is 358 wide, and the shift leaves a margin of one
                                    // pixel on each side of the 360. The 2 added to the height
                                    // does the same above and below.
                                    cairo_translate(cr, 1, 1);
                                    grid.paint(cr, 0, grid.height());
                                  }));
}

}  // namespace
}  // namespace vessa
