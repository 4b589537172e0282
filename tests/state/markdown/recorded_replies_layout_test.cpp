/*
 * Drives whole chat replies through the layout code without a window, to show that nothing crashes
 * and that sizes, offsets and copied text stay consistent. walkReply renders a reply once and
 * hands its body, code blocks, math blocks and tables to one walker each, then reports how many of
 * each it met. The walkers paint onto a small off-screen canvas and probe points in and around the
 * result. One test feeds in recorded texts and makes no use of the counts; the other feeds in
 * written math samples and compares them.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/text/text_trim.h"
#include "domain/markdown/table_segmentation.h"
#include "state/markdown/markdown_body_layout.h"
#include "state/markdown/markdown_body_render.h"
#include "state/markdown_code/code_block_layout.h"
#include "state/markdown_math/markdown_math_box.h"
#include "state/markdown_math/math_block_content.h"
#include "state/markdown_tables/chat_table_card_model.h"
#include "state/markdown_tables/chat_table_grid_layout.h"
#include "state/markdown_tables/chat_table_metrics.h"
#include "support/fixture_chat_texts.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"

namespace vessa {
namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// A surface of at most a screenful to paint onto, so a body of any height
// paints without allocating its whole height.
struct Canvas {
  // The extra pixel covers a fractional width that the cast cuts off. Anything painted below 900
  // px is clipped.
  explicit Canvas(double width)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width) + 1, 900)),
        cr(cairo_create(surface.get())) {}
  // Declared before the context because the context is created from it; members are destroyed in
  // reverse, so the context goes first.
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface;
  std::unique_ptr<cairo_t, ContextDeleter> cr;
};

// Points over and around a box `width` x `height`, in rows 9 px apart (at
// most 400 rows, spread over the whole height).
template <typename Visit>
void probe(double width, double height, Visit visit) {
  // A box 340 px high is probed every 9 px. One of 7180 px gets a step of 7200 / 400 = 18 px,
  // which keeps long replies from taking ever more probes.
  const double step = std::max(9.0, (height + 20) / 400);
  for (double y = -10; y <= height + 10; y += step) {
    // The first and last columns lie outside the box, as do the rows within 10 px above and below
    // it, so hit tests also meet points that are on nothing.
    for (double x : {-4.0, 2.0, width / 3, width / 2, width - 2, width + 4}) visit(x, y);
  }
}

// The chat's builders over one reply, as the views drive them, without GTK:
// the body with its inline math boxes, every fenced block as the code view
// lays it out, display math typeset (or its source), every pipe table as
// its card's grid. Each is laid out, painted, hit-tested and selected.
class RecordedRepliesLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::pinTestFonts());
    options_.sheet = chatMarkdownStyle(theme_);
    options_.inlines.colorScheme = theme_.colorScheme;
    // Inline formulas become boxes through this hook, and the inlineBoxes counts expected below
    // rest on it.
    options_.inlines.mathBox = markdownInlineMathBox;
    codeStyle_ = chatMarkdownStyle(theme_, std::nullopt, MarkdownDensity::chat).inlineCode;
    // Inline code is the starting style, but a code block's text must not carry the chip or
    // background of a short span, so both are removed.
    codeStyle_.codeChipColor.reset();
    codeStyle_.backgroundColor.reset();
  }

  // What a reply handed to the builders.
  struct Walked {
    // Formulas counts the math blocks that were typeset and mathSources those shown as source, so
    // a math block falls under one of the two.
    std::size_t inlineBoxes = 0, codeBlocks = 0, formulas = 0, mathSources = 0, tables = 0;
    bool operator==(const Walked&) const = default;
  };

  Walked walkReply(const std::string& text) {
    Walked walked;
    const auto document = renderMarkdownBody(text, extensions_, options_);
    walked.inlineBoxes = walkBody(document);
    for (const auto& block : document->blocks) {
      if (block.role == MarkdownBlockRole::codeBlock) {
        walkCode(block.text.text);
        ++walked.codeBlocks;
      }
      // The conditional picks the counter itself, and the increment applies to whichever one
      // walkMath's answer selects.
      if (block.role == MarkdownBlockRole::mathBlock) ++(walkMath(block.text.text) ? walked.formulas : walked.mathSources);
    }
    // Tables are taken from the raw text and not from the rendered document, the way the table
    // cards get them.
    for (const auto& segment : splitMarkdownTableSegments(text)) {
      if (!segment.table) continue;
      walkTable(*segment.table);
      ++walked.tables;
    }
    return walked;
  }

  // Answers how many inline boxes the body drew.
  std::size_t walkBody(const std::shared_ptr<const MarkdownRenderDocument>& document) {
    MarkdownBodyLayout layout(document, options_.sheet);
    double previous = 0;
    // One layout object is laid out again at growing widths, so leftovers from an earlier width
    // would show up as well.
    for (const double width : {320.0, 480.0, 900.0}) {
      const double height = layout.layout(width);
      EXPECT_GE(height, 0);
      // Narrower never takes less height than wider.
      if (previous > 0) {
        // Half a pixel of slack absorbs rounding between two layouts.
        EXPECT_LE(height, previous + 0.5) << "at " << width;
      }
      previous = height;
    }
    // Copying gives each box's own text where the document holds U+FFFC.
    std::string plain = document->plainText();
    const std::string placeholder = "\xEF\xBF\xBC";
    std::size_t at = 0;
    for (const auto* box : layout.allBoxes()) {
      // The search goes on behind the text just put in, so a box's own text is never searched for
      // placeholders. Boxes must come in reading order for this to pair them up rightly.
      at = plain.find(placeholder, at);
      if (at == std::string::npos) {
        ADD_FAILURE() << "more boxes than placeholders";
        break;
      }
      const auto text = box->plainText();
      plain.replace(at, placeholder.size(), text);
      at += text.size();
    }
    EXPECT_EQ(layout.selectedText(layout.wholeSelection()), plain);
    layout.naturalWidth();
    const double width = 480;
    // The loop above ended at 900, so the body is laid out again at the width that the canvas and
    // the probe points use.
    const double height = layout.layout(width);
    Canvas canvas(width);
    MarkdownBodyLayout::PaintOptions paint;
    paint.selection = layout.wholeSelection();
    // Even indices are shown ticked and odd ones unticked, whatever the document says, so both
    // states get painted.
    paint.checkboxShown = [](int index) -> std::optional<bool> { return index % 2 == 0; };
    layout.paint(canvas.cr.get(), paint);
    std::optional<MarkdownTextPosition> first;
    probe(width, height, [&](double x, double y) {
      const auto position = layout.positionAt(x, y);
      if (position) {
        // The first hit stays fixed as the start of the drag while later points move its end.
        if (!first) first = position;
        layout.caretRect(*position);
        const auto word = layout.wordAt(*position);
        EXPECT_LE(word.start(), word.end());
        // From the first point hit to this one, as a drag selects.
        const MarkdownBodySelection drag{*first, *position};
        const auto copied = layout.selectedText(drag);
        // A part of the body may not copy as more than the whole; one extra byte per unit is
        // allowed.
        EXPECT_LE(copied.size(), plain.size() + layout.unitCount());
        layout.characterOffsetOf(*position);
      }
      layout.linkAt(x, y);
      layout.checkboxAt(x, y);
      if (const auto box = layout.boxAt(x, y)) {
        EXPECT_FALSE(box->box->plainText().empty());
      }
    });
    const std::size_t characters = layout.accessibleText().size();
    // The start, the middle and the position just past the last character; in an empty text the
    // three are all 0.
    for (std::size_t at : {std::size_t{0}, characters / 2, characters}) layout.positionOfCharacter(at);
    std::size_t boxes = 0;
    for (std::size_t unit = 0; unit < layout.unitCount(); ++unit) {
      for (const auto& placed : layout.boxesOf(unit)) {
        ++boxes;
        EXPECT_GE(placed.bounds.width, 0);
        // A box without an accessible label passes; one that has a label must give the same words
        // as copying does.
        EXPECT_EQ(placed.box->plainText(), placed.box->accessibleLabel().value_or(placed.box->plainText()));
      }
      layout.chipRects(unit);
    }
    return boxes;
  }

  void walkCode(const std::string& source) {
    MarkdownRichText code;
    // White space at the end is trimmed first, and the comparison of the copied text below is made
    // with the trimmed code.
    code.text = std::string(trimTrailingWhiteSpace(source));
    code.base = codeStyle_;
    CodeBlockLayout layout(code);
    const double height = layout.height();
    // Cut to between 1 and 2000 px, so empty code still gets a surface and one very long line does
    // not ask for a huge one.
    Canvas canvas(std::max(1.0, std::min(layout.width(), 2000.0)));
    CodeSelection all{0, code.text.size()};
    // The first screen, and a band from the middle, as scrolling paints it.
    for (double top : {0.0, height / 2}) {
      CodeBlockLayout::PaintOptions paint;
      paint.top = top;
      paint.bottom = top + 800;
      paint.selection = all;
      cairo_save(canvas.cr.get());
      // Moves the band to the top of the canvas: code 3000 px high is painted from 1500 to 2300,
      // shown from 0. The save and restore around it keep the second shift from adding to the
      // first.
      cairo_translate(canvas.cr.get(), 0, -top);
      layout.paint(canvas.cr.get(), paint);
      cairo_restore(canvas.cr.get());
    }
    EXPECT_EQ(layout.selectedText(all), code.text);
    probe(layout.width(), height, [&](double x, double y) {
      // Unlike the body's hit test, this one answers for points outside too, so the offset must
      // stay within the code even there.
      const auto offset = layout.offsetAt(x, y);
      EXPECT_LE(offset, code.text.size());
      const auto word = layout.wordAt(offset);
      EXPECT_LE(word.end(), code.text.size());
      layout.selectedText(CodeSelection{0, offset});
      layout.caretRect(offset);
    });
  }

  // True when the formula was typeset, false when its source shows.
  bool walkMath(const std::string& tex) {
    // The result holds either a typeset formula or a small document with the source as its
    // fallback.
    const auto content = mathBlockContent(tex, options_.sheet.paragraph);
    Canvas canvas(900);
    if (content.formula) {
      EXPECT_GE(content.formula->width(), 0);
      // The vertical position is the padding plus the ascent, which leaves the padding free above
      // the formula.
      content.formula->paint(canvas.cr.get(), 0, mathBlockPadding + content.formula->ascent(), content.color);
      return true;
    }
    EXPECT_TRUE(content.fallback);
    // The expectation above does not end the function, so this return is what keeps a missing
    // fallback from being dereferenced.
    if (!content.fallback) return false;
    MarkdownBodyLayout source(content.fallback, options_.sheet);
    source.layout(source.naturalWidth());
    source.paint(canvas.cr.get(), {});
    EXPECT_EQ(source.selectedText(source.wholeSelection()), content.fallback->plainText());
    return false;
  }

  // As the table card builds its grid: widths from the first 20 rows, cells
  // as inline markdown, rows laid out only near the part on screen.
  void walkTable(const ChatTableData& table) {
    ChatTableCardModel model(ChatTableCardModel::Inputs{table, 0, {}, {}});
    for (const bool showAll : {false, true}) {
      // The flag is read from the model and toggled just when it differs, so both the short and
      // the full view are covered whichever one the model starts in.
      if (showAll != model.showAll()) model.toggleShowAll();
      MarkdownInlineOptions header;
      header.baseStyle = chatTableHeaderTextStyle(theme_);
      header.colorScheme = theme_.colorScheme;
      header.showImageAlt = true;
      MarkdownInlineOptions body = header;
      body.baseStyle = chatTableBodyTextStyle(theme_);
      const int columns = static_cast<int>(table.headers.size());
      std::vector<MarkdownInlineSpans> headers;
      std::vector<MarkdownRichText> headerTexts;
      for (int c = 0; c < columns; ++c) {
        headers.push_back(chatTableCellContent(model.displayedHeader(c), header));
        // A copy, because the grid takes plain header texts while the column measuring below still
        // needs the full spans.
        headerTexts.push_back(headers.back().span);
      }
      std::vector<std::vector<MarkdownInlineSpans>> measured;
      // Limited to the collapsed row count in the full view as well, so showing more rows leaves
      // the column widths as they were.
      for (int r = 0; r < std::min(model.bodyRowCount(), chatTableCollapsedRows); ++r) {
        auto& row = measured.emplace_back();
        for (int c = 0; c < columns; ++c) row.push_back(chatTableCellContent(model.displayedCell(r, c), body));
      }
      auto metrics = chatTableLayoutMetrics(headers, measured, std::nullopt, header.baseStyle, body.baseStyle,
                                            pangoChatTableLineWidth());
      ChatTableGridStyle style{header.baseStyle, body.baseStyle, theme_.colorScheme.outlineVariant,
                               theme_.colorScheme.surfaceContainerHighest, 8};
      auto alignments = table.alignments;
      // The grid gets one alignment per header cell: missing ones are filled in with the default
      // value and surplus ones dropped.
      alignments.resize(table.headers.size());
      ChatTableGridLayout grid(
          metrics, alignments, headerTexts, model.drawnRowCount(),
          [&](int row) {
            ChatTableGridLayout::Row laid;
            laid.lineLimit = model.cellLineLimit(row);
            for (int c = 0; c < columns; ++c) laid.cells.push_back(chatTableCellContent(model.displayedCell(row, c), body).span);
            return laid;
          },
          style);
      // Laying out rows is repeated for as long as it returns true, with four passes as the limit,
      // so a layout that never settles cannot hang the test.
      for (int pass = 0; pass < 4 && grid.layoutRows(0, 900); ++pass) {
      }
      Canvas canvas(std::min(grid.width(), 2000.0));
      grid.paint(canvas.cr.get(), 0, 900, ChatTableCellKey{0, 1});
      // Stops at 900 px, the band that was laid out and painted above.
      probe(grid.width(), std::min(grid.height(), 900.0), [&](double x, double y) {
        if (const auto cell = grid.cellAt(x, y)) {
          const auto rect = grid.cellRect(*cell);
          EXPECT_GT(rect.width, 0);
          // Row 0 is hit as well, but it is not asked whether its text was cut short.
          if (cell->row > 0) grid.cellEllipsized(*cell);
        }
        grid.linkAt(x, y);
      });
    }
  }

  AppTheme theme_ = AppTheme::light(0xFF4682B4);
  MarkdownBodyRenderOptions options_;
  MarkdownTextStyle codeStyle_;
  ChatMarkdownExtensionSet extensions_ = buildChatMarkdownExtensionSet();
};

// Every prompt and reply agents recorded (under the sanitizers too).
TEST_F(RecordedRepliesLayoutTest, every_recorded_text_lays_out_paints_and_copies_through_the_builders) {
  const auto texts = test::fixtureChatTexts(VESSA_TRANSCRIPT_FIXTURES_DIR);
  // The recordings may be absent on a machine; the test then reports itself as skipped and does
  // not pass on an empty list.
  if (texts.empty()) GTEST_SKIP() << "no recorded transcripts beside the checkout";
  for (const auto& entry : texts) {
    // Names the source and the first 120 bytes of the text, since the walkers' own failures do not
    // say which reply they were working on.
    SCOPED_TRACE(entry.source + ": " + entry.text.substr(0, 120));
    walkReply(entry.text);
  }
}

// The recorded replies hold no TeX; these carry the typesetter's subset,
// broken and oversized formulas, and math beside tables and code.
TEST_F(RecordedRepliesLayoutTest, replies_with_math_lay_out_paint_and_copy_through_the_builders) {
  // Eighty nested braces around one letter are more than the typesetter accepts. As display math
  // it falls back to its source, and as inline math it yields no box, so this reply counts one
  // mathSources and nothing else.
  const std::string deep = std::string(80, '{') + "x" + std::string(80, '}');
  using W = Walked;
  // Counts are given in the order inline boxes, code blocks, formulas, sources, tables. In the
  // last reply just $x$ becomes a box; the formula of 300 letters does not, so the count is 1.
  const std::pair<std::string, Walked> replies[] = {
      {"The area is $\\pi r^2$ and $e^{i\\pi} + 1 = 0$, with $\\frac{a}{b}$ inline.", W{3, 0, 0, 0, 0}},
      {"$$\n\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}\n$$\n\nand\n\n$$\\int_0^\\infty e^{-x^2}\\,dx = "
       "\\frac{\\sqrt{\\pi}}{2}$$",
       W{0, 0, 2, 0, 0}},
      {"$$\n\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}\\left(\\frac{x}{y}\\right)\n$$", W{0, 0, 1, 0, 0}},
      {"$$\nf(x) = \\begin{cases} 1 & x > 0 \\\\ 0 & \\text{otherwise} \\end{cases}\n$$", W{0, 0, 1, 0, 0}},
      {"$$\n\\begin{aligned} a &= b + c \\\\ &= \\sqrt[3]{d} \\end{aligned}\n$$", W{0, 0, 1, 0, 0}},
      // Outside the subset or past its bounds: the source shows.
      {"Broken: $\\frac{a$ and $\\unknowncommand{x}$.\n\n$$\n\\frac{1}{\n$$", W{0, 0, 0, 1, 0}},
      {"$$" + deep + "$$\n\nand $" + deep + "$", W{0, 0, 0, 1, 0}},
      {"$$" + std::string(5000, 'x') + "$$", W{0, 0, 0, 1, 0}},
      {"| x | $x^2$ |\n|---|---|\n| 2 | $4$ |\n| [link](https://example.org) | `code` |\n\n```python\nprint(1)\n\n\n```\n\n"
       "- [ ] $\\alpha$ task\n- [x] done $\\beta_1$",
       W{3, 1, 0, 0, 1}},
      {"\u05e9\u05dc\u05d5\u05dd $x$ \u05e2\u05d5\u05dc\u05dd, then $" + std::string(300, 'y') + "$", W{1, 0, 0, 0, 0}},
  };
  for (const auto& [reply, expected] : replies) {
    SCOPED_TRACE(reply.substr(0, 80));
    const auto walked = walkReply(reply);
    // Compared field by field and not as a whole, so a failure says which count is off and by how
    // much.
    EXPECT_EQ(walked.inlineBoxes, expected.inlineBoxes);
    EXPECT_EQ(walked.codeBlocks, expected.codeBlocks);
    EXPECT_EQ(walked.formulas, expected.formulas);
    EXPECT_EQ(walked.mathSources, expected.mathSources);
    EXPECT_EQ(walked.tables, expected.tables);
  }
}

}  // namespace
}  // namespace vessa
