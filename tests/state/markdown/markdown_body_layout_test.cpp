/*
 * Builds small Markdown documents, lays each out with MarkdownBodyLayout at a chosen width, then
 * checks its height, painted pixels, geometry, hit testing and copied text. The tests call layout
 * before they paint or ask where something is, since coordinates depend on the width; only
 * naturalWidth is asked for beforehand. A text position is a pair of a unit and a byte offset in
 * it. A paragraph, heading or list item is one unit, each table cell is one of its own, and a rule
 * has none. Many tests turn a position into a point with caretRect and feed that point back into
 * the hit tests.
 */
#include "state/markdown/markdown_body_layout.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/golden_image.h"
#include "support/markdown_documents.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"

namespace vessa {
namespace {

using test::MarkdownDocumentBuilder;
using Span = MarkdownDocumentBuilder::Span;

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/markdown/goldens";

class MarkdownBodyLayoutTest : public ::testing::Test {
 protected:
  // Glyph widths decide every wrap and golden image here, so the fonts are fixed before each test.
  // A fatal failure in SetUp makes the framework skip the test body, so no test measures with
  // other fonts.
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }
};

// Every kind of block the view draws, with inline code that wraps at 320.
MarkdownDocumentBuilder everyBlock(MarkdownDensity density) {
  // The density picks the style sheet as well as the document, so callers pass the same builder's
  // build() and sheet() to the layout together.
  MarkdownDocumentBuilder doc(density);
  doc.heading(2, "Set up & run", "set-up-run")
      .paragraph({{Span::plain, "Run "},
                  {Span::code, "make install --jobs 4 --keep-going --silent"},
                  {Span::plain, " then read the "},
                  {Span::link, "guide", "https://example.org/guide"},
                  {Span::plain, " and call "},
                  {Span::code, "configure --prefix=/usr/local --enable-shared"},
                  {Span::plain, " with "},
                  {Span::strong, "bold"},
                  {Span::plain, " and "},
                  {Span::emphasis, "italic"},
                  {Span::plain, "."}})
      .item(0, "•", "first item")
      .item(1, "2.", "nested numbered item")
      .item(0, "", "a task done", true)
      .item(0, "", "a task open", false)
      .quote(1, "quoted once")
      .quote(2, "quoted twice, the outer bar runs through the gap")
      .code("int main() { return a_very_long_line_that_does_not_wrap_at_all(0); }\n  return 0;")
      .rule()
      .table({{"Name", "Size", "Kind"}, {"a.txt", "12", "text"}, {"image.png", "4096", "picture"}},
             {MarkdownCellAlignment::left, MarkdownCellAlignment::right, MarkdownCellAlignment::center});
  return doc;
}

TEST_F(MarkdownBodyLayoutTest, bodies_in_both_densities_match_their_goldens) {
  for (auto density : {MarkdownDensity::chat, MarkdownDensity::document}) {
    auto doc = everyBlock(density);
    MarkdownBodyLayout body(doc.build(), doc.sheet());
    // The height has to come first: it sizes the golden surface, and painting uses the positions
    // this layout settled. It is rounded up below so that a fractional last row still gets its
    // pixels.
    const double height = body.layout(320);
    const auto name = density == MarkdownDensity::chat ? "body_chat_320.png" : "body_document_320.png";
    EXPECT_TRUE(test::matchesGolden(goldens / name, 320, static_cast<int>(std::ceil(height)), [&](cairo_t* cr) {
      body.paint(cr, {});
    })) << name;
  }
}

TEST_F(MarkdownBodyLayoutTest, a_selection_paints_behind_the_text_across_blocks) {
  MarkdownDocumentBuilder doc;
  doc.paragraph("The first paragraph of two").paragraph("and the second one");
  MarkdownBodyLayout body(doc.build(), doc.sheet());
  const double height = body.layout(240);
  MarkdownBodyLayout::PaintOptions options;
  // Offset 10 in the first paragraph is the p of "paragraph", and offset 7 in the second is just
  // after "the". The highlight therefore starts inside one block, runs to its end and stops inside
  // the next.
  options.selection = MarkdownBodySelection{{0, 10}, {1, 7}};
  EXPECT_TRUE(test::matchesGolden(goldens / "body_selection_240.png", 240, static_cast<int>(std::ceil(height)),
                                  [&](cairo_t* cr) { body.paint(cr, options); }));
}

TEST_F(MarkdownBodyLayoutTest, the_document_density_is_taller_than_the_chat_one) {
  auto chat = everyBlock(MarkdownDensity::chat);
  auto document = everyBlock(MarkdownDensity::document);
  MarkdownBodyLayout chatBody(chat.build(), chat.sheet());
  MarkdownBodyLayout documentBody(document.build(), document.sheet());
  // Both bodies hold the same blocks and share one width, so only the density's style sheet can
  // make the difference in height.
  EXPECT_LT(chatBody.layout(320), documentBody.layout(320));
}

TEST_F(MarkdownBodyLayoutTest, text_wraps_to_the_width_and_code_keeps_its_lines) {
  MarkdownDocumentBuilder prose;
  prose.paragraph("words that wrap onto more lines the narrower the body is laid out");
  MarkdownDocumentBuilder code;
  code.code("one_long_line_of_code_that_never_wraps_whatever_the_width");
  MarkdownBodyLayout proseBody(prose.build(), prose.sheet());
  MarkdownBodyLayout codeBody(code.build(), code.sheet());
  // The declarators run in order, so the body is left wrapped at 120. Going back to 900 afterwards
  // then shows that nothing of the narrow layout stays behind in the height.
  const double wide = proseBody.layout(900), narrow = proseBody.layout(120);
  EXPECT_GT(narrow, wide * 2);
  EXPECT_EQ(proseBody.layout(900), wide) << "laying out again at a width gives its height again";
  // The two calls may run in either order. That doesn't matter here, because a code block's height
  // must not depend on the width at all.
  EXPECT_EQ(codeBody.layout(120), codeBody.layout(900));
}

// Paints with default options and returns the raw pixels. The body must already be laid out, and
// the caller passes whole numbers rounded up from that layout.
std::vector<unsigned char> paintedPixels(MarkdownBodyLayout& body, int width, int height) {
  return test::paintedPixels(width, height, [&](cairo_t* cr) { body.paint(cr, {}); });
}

TEST_F(MarkdownBodyLayoutTest, measuring_the_natural_width_first_changes_no_layout) {
  auto doc = everyBlock(MarkdownDensity::chat);
  MarkdownBodyLayout measured(doc.build(), doc.sheet());
  // Asked for before any layout, so that whatever the measuring leaves in the body is in place
  // when the first width is laid out.
  const double natural = measured.naturalWidth();
  // Wider than the text, exactly as wide, and narrow enough to wrap again.
  for (const double width : {natural + 40, natural, std::floor(natural * 0.6), 160.0, natural + 40}) {
    // A new body at each width never measures its natural width and carries nothing over from an
    // earlier width, which makes it the reference. The measured body goes through all five widths
    // in turn and ends on the first one again, after having wrapped.
    MarkdownBodyLayout fresh(doc.build(), doc.sheet());
    const double height = measured.layout(width);
    // Exact equality of doubles is meant: both bodies must do the same arithmetic. The check is
    // fatal because the pixel buffers below are both sized from this one height.
    ASSERT_EQ(height, fresh.layout(width)) << width;
    const int w = static_cast<int>(std::ceil(width)), h = static_cast<int>(std::ceil(height));
    // The buffers are compared inside EXPECT_TRUE so that a failure reports the width and not
    // every byte of two images.
    EXPECT_TRUE(paintedPixels(measured, w, h) == paintedPixels(fresh, w, h)) << width;
  }
}

TEST_F(MarkdownBodyLayoutTest, text_is_shown_as_it_is_never_as_markup) {
  MarkdownDocumentBuilder doc;
  const std::string text = "<b>not bold</b> &amp; <span foreground=\"red\">x</span>";
  // In UTF-8 the byte C3 must be followed by a continuation byte, and here a space follows; FF is
  // not valid anywhere. Each of the two is expected to come out as one substitute character, with
  // the text around it kept.
  doc.paragraph(text).paragraph({{Span::plain, "broken \xC3 byte \xFF"}});
  MarkdownBodyLayout body(doc.build(), doc.sheet());
  // At 2000 the paragraphs fit on one line, so the x of the caret at a paragraph's end tells how
  // wide its text is drawn.
  body.layout(2000);
  EXPECT_EQ(body.selectedText(body.wholeSelection()), text + "\nbroken ? byte ?");
  EXPECT_EQ(body.accessibleText(), text + "\nbroken ? byte ?");
  // Markup would have swallowed the tags: the line is as wide as all of them.
  MarkdownDocumentBuilder plain;
  plain.paragraph("not bold & x");
  MarkdownBodyLayout shorter(plain.build(), plain.sheet());
  shorter.layout(2000);
  // Offset 12 is the end of "not bold & x", which is what the first paragraph would show if its
  // tags and entity were read as markup. The margin of 100 is well beyond rounding, so only the
  // visible tags can account for it.
  EXPECT_GT(body.caretRect({0, text.size()}).x, shorter.caretRect({0, 12}).x + 100);
}

TEST_F(MarkdownBodyLayoutTest, inline_code_gets_a_chip_per_line_and_one_for_touching_spans) {
  MarkdownDocumentBuilder doc;
  // At a width of 180 the first code span doesn't fit in what is left of its line and breaks
  // inside. The second paragraph has two code spans with nothing between them, which must share
  // one chip. The third has no code and so no chip.
  doc.paragraph({{Span::plain, "aaaa bbbb cccc "}, {Span::code, "dddd eeee ffff gggg"}, {Span::plain, " end"}})
      .paragraph({{Span::code, "one"}, {Span::code, "two"}, {Span::plain, " and no more"}})
      .paragraph("no code here");
  MarkdownBodyLayout body(doc.build(), doc.sheet());
  body.layout(180);
  const auto wrapped = body.chipRects(0);
  // Fatal, because the next checks index both chips.
  ASSERT_EQ(wrapped.size(), 2u) << "a span across a wrap paints two chips";
  EXPECT_GT(wrapped[1].y, wrapped[0].y + 10);
  EXPECT_LT(wrapped[1].x, wrapped[0].x) << "the second chip starts its line";
  EXPECT_EQ(body.chipRects(1).size(), 1u);
  EXPECT_TRUE(body.chipRects(2).empty());
}

TEST_F(MarkdownBodyLayoutTest, copying_joins_blocks_by_lines_and_a_table_by_tabs) {
  MarkdownDocumentBuilder doc;
  // The rule takes up no unit. "alpha beta" is unit 0, "gamma delta" is unit 1, and the cells h1,
  // h2, c1 and c2 are units 2 to 5.
  doc.paragraph("alpha beta").rule().paragraph("gamma delta").table({{"h1", "h2"}, {"c1", "c2"}}, {});
  auto document = doc.build();
  MarkdownBodyLayout body(document, doc.sheet());
  body.layout(400);
  struct Case {
    const char* name;
    MarkdownBodySelection selection;
    std::string copied;
  };
  // Take the table case: from {1, 6} to {4, 1} gives "delta" from the paragraph, a line feed, the
  // whole first row joined by a tab, a line feed, and the first byte of c1. The start may lie
  // after the end, and the copied text is still in document order. An empty range copies nothing.
  const Case cases[] = {
      {"mid A to mid B", {{0, 6}, {1, 5}}, "beta\ngamma"},
      {"backwards gives the same", {{1, 5}, {0, 6}}, "beta\ngamma"},
      {"within one block", {{0, 0}, {0, 5}}, "alpha"},
      {"into a table", {{1, 6}, {4, 1}}, "delta\nh1\th2\nc"},
      {"nothing", {{1, 3}, {1, 3}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(body.selectedText(c.selection), c.copied) << c.name;
  EXPECT_EQ(body.selectedText(body.wholeSelection()), document->plainText());
  EXPECT_EQ(body.accessibleText(), document->plainText());
}

// Opaque pixels in a strip of the painted body.
int inkIn(const MarkdownBodyLayout& body, const MarkdownBodyLayout::PaintOptions& options, const KitRect& strip) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, static_cast<int>(body.height()) + 1);
  cairo_t* cr = cairo_create(surface);
  body.paint(cr, options);
  cairo_destroy(cr);
  // Cairo may hold drawing back, so the surface is flushed before its memory is read.
  cairo_surface_flush(surface);
  int ink = 0;
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = static_cast<int>(strip.y); y < static_cast<int>(strip.y + strip.height); ++y) {
    for (int x = static_cast<int>(strip.x); x < static_cast<int>(strip.x + strip.width); ++x) {
      // The stride is in bytes and may be more than four times the width, so the row is found on
      // the byte pointer and only then indexed as 32 bit pixels.
      const auto pixel = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
      // ARGB32 keeps alpha in the top eight bits. Pixels at half opacity or less are left out,
      // which drops the faint edges of smoothed shapes.
      if ((pixel >> 24) > 0x80) ++ink;
    }
  }
  cairo_surface_destroy(surface);
  return ink;
}

TEST_F(MarkdownBodyLayoutTest, task_checkboxes_answer_taps_on_a_28_high_box_and_paint_what_they_are_told) {
  MarkdownDocumentBuilder doc;
  doc.item(0, "", "done", true).item(0, "", "open", false).paragraph({{Span::plain, "after"}});
  MarkdownBodyLayout body(doc.build(), doc.sheet());
  body.layout(400);
  const KitRect done = body.caretRect({0, 0});
  const KitRect open = body.caretRect({1, 0});
  // The checkbox sits to the left of the item's text, so a point 12 before the first caret falls
  // on the glyph.
  const double glyphX = done.x - 12;
  struct Case {
    const char* name;
    double x, y;
    std::optional<MarkdownBodyLayout::CheckboxHit> hit;
  };
  // A hit gives the index of the item and the state it has in the document. Points on the text, at
  // the far left edge and on a block that is no task give nothing, so taps there stay free for
  // other uses.
  const std::vector<Case> cases = {
      {"on the first glyph", glyphX, done.y + done.height / 2, MarkdownBodyLayout::CheckboxHit{0, true}},
      {"on the second glyph", glyphX, open.y + open.height / 2, MarkdownBodyLayout::CheckboxHit{1, false}},
      {"on the item's text", done.x + 10, done.y + done.height / 2, std::nullopt},
      {"left of the glyph", 1, done.y + done.height / 2, std::nullopt},
      {"on the paragraph", 30, body.caretRect({2, 0}).y + 4, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(body.checkboxAt(c.x, c.y), c.hit) << c.name;
  // The box is at least 28 high around the glyph.
  const double middle = done.y + done.height / 2;
  // Half of 28 is 14, so 13 above the middle is still inside the box and 15 above is outside.
  EXPECT_TRUE(body.checkboxAt(glyphX, middle - 13));
  EXPECT_FALSE(body.checkboxAt(glyphX, middle - 15));

  // The strip covers everything left of the item's text and stops 2 short of it, so the checkbox
  // is counted and the letters are not.
  const KitRect strip{0, done.y, done.x - 2, done.height};
  const int ticked = inkIn(body, {}, strip);
  MarkdownBodyLayout::PaintOptions overridden;
  // The callback gets the item's index and may return the state to draw. Returning nothing leaves
  // the document's own state, which is why the second item must keep exactly the same ink below.
  overridden.checkboxShown = [](int renderIndex) -> std::optional<bool> {
    return renderIndex == 0 ? std::optional<bool>(false) : std::nullopt;
  };
  EXPECT_LT(inkIn(body, overridden, strip), ticked / 2) << "the override paints an empty box";
  EXPECT_EQ(inkIn(body, overridden, KitRect{0, open.y, open.x - 2, open.height}),
            inkIn(body, {}, KitRect{0, open.y, open.x - 2, open.height}));
}

TEST_F(MarkdownBodyLayoutTest, points_find_positions_words_links_and_anchors) {
  MarkdownDocumentBuilder doc;
  doc.heading(1, "Intro", "intro")
      .paragraph({{Span::plain, "see the "}, {Span::link, "manual page", "https://example.org/m"}, {Span::plain, " now"}})
      .heading(2, "Details", "details");
  MarkdownBodyLayout body(doc.build(), doc.sheet());
  body.layout(600);

  // The link text starts at byte 8 of "see the manual page now", so offset 10 is inside "manual".
  // Points are taken 1 to the right of a caret and halfway down it, to land on a glyph and not on
  // an edge.
  const auto link = body.caretRect({1, 10});
  auto hit = body.linkAt(link.x + 1, link.y + link.height / 2);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->href, "https://example.org/m");
  EXPECT_EQ(hit->ordinal, 1);
  const auto plain = body.caretRect({1, 2});
  EXPECT_FALSE(body.linkAt(plain.x + 1, plain.y + plain.height / 2));
  // The line ends long before 590 of the 600 wide body. The point shares the link's line but has
  // no text under it.
  EXPECT_FALSE(body.linkAt(590, plain.y + plain.height / 2)) << "past the line's end is no link";

  auto position = body.positionAt(link.x + 1, link.y + link.height / 2);
  ASSERT_TRUE(position);
  EXPECT_EQ(position->unit, 1u);
  EXPECT_EQ(body.positionAt(-50, -50), (MarkdownTextPosition{0, 0})) << "above the body: its start";
  EXPECT_EQ(body.selectedText(body.wordAt(*position)), "manual");
  // Offset 19 is the space after "page", which takes bytes 15 to 18. A caret at the end of a word
  // belongs to that word, and 21 is in the middle of "now".
  EXPECT_EQ(body.selectedText(body.wordAt({1, 19})), "page") << "just after a word, that word";
  EXPECT_EQ(body.selectedText(body.wordAt({1, 21})), "now");

  ASSERT_TRUE(body.anchorY("details"));
  // The offset of 20 makes sure the second heading is placed below the first heading and the
  // paragraph, not merely a little lower.
  EXPECT_GT(*body.anchorY("details"), *body.anchorY("intro") + 20);
  EXPECT_FALSE(body.anchorY("missing"));
}

TEST_F(MarkdownBodyLayoutTest, accessible_offsets_count_characters_across_blocks) {
  MarkdownDocumentBuilder doc;
  doc.paragraph("Über").table({{"é", "b"}}, {});
  MarkdownBodyLayout body(doc.build(), doc.sheet());
  body.layout(300);
  EXPECT_EQ(body.accessibleText(), "Über\né\tb");
  struct Case {
    MarkdownTextPosition position;
    std::size_t character;
  };
  // Positions count bytes and accessible offsets count characters. Ü takes two bytes, so {0, 2} is
  // character 1 and the end of the word, {0, 5}, is character 4. The line feed between the blocks
  // is one character, so the first cell starts at 5; é is again two bytes, and the tab after it
  // puts the end of b at 8.
  for (const auto& c : {Case{{0, 0}, 0}, Case{{0, 2}, 1}, Case{{0, 5}, 4}, Case{{1, 0}, 5}, Case{{1, 2}, 6},
                        Case{{2, 1}, 8}}) {
    EXPECT_EQ(body.characterOffsetOf(c.position), c.character) << c.character;
    EXPECT_EQ(body.positionOfCharacter(c.character), c.position) << c.character;
  }
}

// A box of a fixed size that remembers where it was painted.
class SizedBox : public MarkdownInlineBox {
 public:
  SizedBox(double width, double height, std::string text) : size_{width, height}, text_(std::move(text)) {}
  MarkdownBoxSize measure(double available) const override {
    // Records the width the layout offers but does not adapt to it, so the size in the line is
    // known exactly.
    measuredFor = available;
    return size_;
  }
  void paint(cairo_t* cr, const KitRect& bounds) const override {
    painted = bounds;
    cairo_rectangle(cr, bounds.x, bounds.y, bounds.width, bounds.height);
    cairo_fill(cr);
  }
  std::string plainText() const override { return text_; }
  // The new height must be stored before changed() is called, so that anyone who measures in
  // response gets the new size.
  void grow(double height) {
    size_.height = height;
    changed();
  }
  // Mutable because measure and paint are const. An empty optional and -1 mean the call has not
  // happened yet.
  mutable std::optional<KitRect> painted;
  mutable double measuredFor = -1;

 private:
  MarkdownBoxSize size_;
  std::string text_;
};

TEST_F(MarkdownBodyLayoutTest, a_box_takes_its_room_in_the_line_paints_there_and_copies_as_its_text) {
  auto box = std::make_shared<SizedBox>(40, 60, "\\frac{a}{b}");
  auto document = std::make_shared<MarkdownRenderDocument>();
  MarkdownRenderBlock block;
  // The three bytes EF BF BC are U+FFFC, the object replacement character, which holds the box's
  // place in the text. They start after "ab ", hence the run from 3 to 6 below.
  block.text.text = "ab \xEF\xBF\xBC cd";
  block.text.base = MarkdownDocumentBuilder().sheet().paragraph;
  MarkdownTextRun run{3, 6, {}, std::nullopt, std::nullopt};
  run.box = box;
  block.text.runs.push_back(run);
  document->blocks.push_back(block);
  MarkdownBodyLayout body(document, MarkdownDocumentBuilder().sheet());

  const double height = body.layout(300);
  // A line of text alone is far lower than 60, so the box must have raised it.
  EXPECT_GE(height, 60) << "the line grows to the box";
  EXPECT_EQ(box->measuredFor, 300) << "measured for the block's width";
  auto placed = body.boxesOf(0);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].bounds.width, 40);
  EXPECT_EQ(placed[0].bounds.height, 60);
  EXPECT_GT(placed[0].bounds.x, 5) << "after the text before it";
  // Half a pixel of slack on both sides allows for rounding of the baseline, while the box must
  // still lie within the body.
  EXPECT_GE(placed[0].bounds.y, -0.5);
  EXPECT_LE(placed[0].bounds.y + placed[0].bounds.height, height + 0.5);

  const auto hit = body.boxAt(placed[0].bounds.x + 20, placed[0].bounds.y + 30);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->box, box.get());
  EXPECT_FALSE(body.boxAt(1, 1));
  // Copying replaces the placeholder with the box's own text. A selection that ends at byte 3
  // stops just before the placeholder and must not pull that text in.
  EXPECT_EQ(body.selectedText(body.wholeSelection()), "ab \\frac{a}{b} cd");
  EXPECT_EQ(body.selectedText(MarkdownBodySelection{{0, 0}, {0, 3}}), "ab ") << "a selection short of the box";

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, static_cast<int>(height) + 1);
  cairo_t* cr = cairo_create(surface);
  body.paint(cr, {});
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  ASSERT_TRUE(box->painted);
  // What boxesOf reports and where paint draws must be the same rectangle, or taps would miss what
  // is seen.
  EXPECT_EQ(*box->painted, placed[0].bounds);

  box->grow(90);
  // The width asked for next is the same 300 as before, so the body has to be told that its
  // earlier measurements no longer hold.
  body.invalidate();
  EXPECT_GE(body.layout(300), 90) << "a box that grew is measured again";
  ASSERT_EQ(body.boxesOf(0).size(), 1u);
  EXPECT_EQ(body.boxesOf(0)[0].bounds.height, 90) << "and placed again";
  const double wideX = body.boxesOf(0)[0].bounds.x;
  // The box is 40 wide, which leaves 5 of 45. The text before it was found to need more than 5, so
  // the two cannot share a line and the box has to move.
  body.layout(45);
  ASSERT_EQ(body.boxesOf(0).size(), 1u);
  EXPECT_NE(body.boxesOf(0)[0].bounds.x, wideX) << "a narrower layout wraps the box to a line of its own";
}

TEST_F(MarkdownBodyLayoutTest, a_body_without_text_has_nothing_to_point_at_or_copy) {
  MarkdownDocumentBuilder empty;
  MarkdownDocumentBuilder onlyRule;
  onlyRule.rule();
  // One body has no blocks and the other has a block without text. Both have no unit to point at,
  // so positionAt gives nothing instead of falling back to the start, and the whole selection is
  // empty.
  for (auto* doc : {&empty, &onlyRule}) {
    MarkdownBodyLayout body(doc->build(), doc->sheet());
    body.layout(300);
    EXPECT_FALSE(body.positionAt(10, 10));
    EXPECT_FALSE(body.linkAt(10, 10));
    EXPECT_EQ(body.selectedText(body.wholeSelection()), "");
    EXPECT_EQ(body.accessibleText(), "");
  }
  MarkdownBodyLayout rule(onlyRule.build(), onlyRule.sheet());
  EXPECT_EQ(rule.layout(300), onlyRule.sheet().thematicBreakDecoration.top->width + 1) << "the room above and the line";
}

}  // namespace
}  // namespace vessa
