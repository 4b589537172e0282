/*
 * Checks how links in a rendered markdown body are listed, walked with the keyboard and underlined
 * under the pointer. Documents from a builder go through MarkdownBodyLayout, and markdownBodyLinks
 * reads the links back from that layout as target, ordinal, unit and text range. The focus object
 * is given just a link count and answers with an index, so its test needs no document. The hover
 * test paints one laid-out body several times and compares the pixels.
 */
#include "state/markdown/markdown_link_focus.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/markdown/markdown_body_layout.h"
#include "support/markdown_documents.h"
#include "support/pinned_fonts.h"

namespace vessa {
namespace {

using test::MarkdownDocumentBuilder;
using Span = MarkdownDocumentBuilder::Span;

class MarkdownLinkFocusTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no position or pixel is measured
  // with fonts that were not pinned.
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }
};

// "go " then a link to `href` over "bold" and " words", the second run
// bold: one link made of two runs, as a strong word inside a link is built.
MarkdownRenderBlock linkWithBoldWord(const MarkdownDocumentBuilder& doc, const std::string& href,
                                     std::optional<int> secondOrdinal) {
  MarkdownRenderBlock block;
  block.text = doc.rich({{Span::plain, "go "}, {Span::link, "bold", href}, {Span::link, " words", href}},
                        doc.sheet().paragraph);
  // The plain span makes no run, so runs[0] is "bold" at 3 to 7 and runs[1] is " words" at 7 to
  // 13. The ordinals are overwritten by hand because they decide the outcome: 7 and 7 read as one
  // link from 3 to 13, 7 and 8 as two links that meet at 7.
  block.text.runs[0].linkOrdinal = 7;
  block.text.runs[1].linkOrdinal = secondOrdinal;
  block.text.runs[1].style = block.text.runs[1].style.merge(doc.sheet().strong);
  return block;
}

TEST_F(MarkdownLinkFocusTest, links_are_found_in_reading_order_and_touching_runs_of_one_link_are_one) {
  struct Case {
    const char* name;
    MarkdownDocumentBuilder doc;
    // Expected links as target, ordinal, unit, start and end, where the end is one past the last
    // character.
    std::vector<MarkdownBodyLink> links;
  };
  std::vector<Case> cases;
  {
    MarkdownDocumentBuilder doc;
    doc.paragraph("no link at all").paragraph({{Span::plain, "plain"}});
    cases.push_back({"no links", doc, {}});
  }
  {
    MarkdownDocumentBuilder doc;
    // "Read " fills 0 to 5, so "a" is 5 to 6; " then " ends at 12 and "a again" runs on to 19. The
    // last link is in unit 2 because the paragraph without links still counts as a unit.
    doc.paragraph({{Span::plain, "Read "}, {Span::link, "a", "https://a.example"}, {Span::plain, " then "},
                   {Span::link, "a again", "https://a.example"}})
        .paragraph("between")
        .paragraph({{Span::link, "b", "vessapath:~/b.md"}});
    cases.push_back({"the same target twice is two links, blocks top to bottom",
                     doc,
                     {{"https://a.example", 1, 0, 5, 6}, {"https://a.example", 2, 0, 12, 19}, {"vessapath:~/b.md", 3, 2, 0, 1}}});
  }
  {
    MarkdownDocumentBuilder doc;
    doc.add(linkWithBoldWord(doc, "https://x.example", 7));
    cases.push_back({"a bold word inside a link", doc, {{"https://x.example", 7, 0, 3, 13}}});
  }
  {
    MarkdownDocumentBuilder doc;
    doc.add(linkWithBoldWord(doc, "https://x.example", 8));
    cases.push_back({"touching links of other ordinals stay apart",
                     doc,
                     {{"https://x.example", 7, 0, 3, 7}, {"https://x.example", 8, 0, 7, 13}}});
  }
  {
    MarkdownDocumentBuilder doc;
    doc.paragraph({{Span::link, "top", "#top"}}).table({{"h1", "h2"}, {"c1", "c2"}}, {});
    // Each cell is a unit of its own; links in cells go row by row.
    MarkdownRenderBlock table = doc.build()->blocks[1];
    // The right cell is filled before the left one, so it takes ordinal 2 and the left takes 3.
    // The expected list still has the left cell first, which shows that position decides the order
    // and not the ordinal.
    table.rows[1][1] = doc.rich({{Span::link, "right", "https://r.example"}}, doc.sheet().paragraph);
    table.rows[1][0] = doc.rich({{Span::link, "left", "https://l.example"}}, doc.sheet().paragraph);
    // A fresh builder counts its ordinals from the start, so "top" is link 1 here too. The
    // paragraph is unit 0 and the header cells are units 1 and 2, which puts the two links in
    // units 3 and 4.
    MarkdownDocumentBuilder withCells;
    withCells.paragraph({{Span::link, "top", "#top"}}).add(table);
    cases.push_back({"a table's cells row by row",
                     withCells,
                     {{"#top", 1, 0, 0, 3}, {"https://l.example", 3, 3, 0, 4}, {"https://r.example", 2, 4, 0, 5}}});
  }
  for (const auto& c : cases) {
    MarkdownBodyLayout body(c.doc.build(), c.doc.sheet());
    body.layout(400);
    EXPECT_EQ(markdownBodyLinks(body), c.links) << c.name;
  }
}

TEST_F(MarkdownLinkFocusTest, tab_enters_at_the_near_end_walks_the_links_and_then_leaves) {
  using Step = MarkdownLinkFocus::Step;
  constexpr auto none = std::nullopt;
  struct Move {
    Step step;
    // Whether the step lands on a link; false means that focus leaves the body and no link is
    // focused.
    bool stays;
    std::optional<std::size_t> focused;
  };
  struct Case {
    const char* name;
    std::size_t links;
    std::vector<Move> moves;
  };
  // Leaving also forgets the position. In "back and forth" the step out at the front is followed
  // by a forward step that enters at link 0 again, as on a first visit.
  const Case cases[] = {
      {"forward through three and out", 3,
       {{Step::forward, true, 0}, {Step::forward, true, 1}, {Step::forward, true, 2}, {Step::forward, false, none}}},
      {"backward enters at the last", 3,
       {{Step::backward, true, 2}, {Step::backward, true, 1}, {Step::backward, true, 0}, {Step::backward, false, none}}},
      {"back and forth", 2,
       {{Step::forward, true, 0}, {Step::forward, true, 1}, {Step::backward, true, 0}, {Step::backward, false, none},
        {Step::forward, true, 0}}},
      {"a single link is one stop either way", 1,
       {{Step::backward, true, 0}, {Step::forward, false, none}, {Step::forward, true, 0}, {Step::backward, false, none}}},
      {"no links: never a stop", 0, {{Step::forward, false, none}, {Step::backward, false, none}}},
  };
  for (const auto& c : cases) {
    MarkdownLinkFocus focus;
    focus.reset(c.links);
    for (std::size_t i = 0; i < c.moves.size(); ++i) {
      const auto& move = c.moves[i];
      EXPECT_EQ(focus.step(move.step), move.stays) << c.name << ", move " << i;
      EXPECT_EQ(focus.focused(), move.focused) << c.name << ", move " << i;
    }
  }
  MarkdownLinkFocus focus;
  // Two steps put the focus on link 1. Resetting to the same count must still clear it, or the
  // next forward step would land on link 2 instead of link 0.
  focus.reset(4);
  focus.step(Step::forward);
  focus.step(Step::forward);
  focus.reset(4);
  EXPECT_EQ(focus.focused(), std::nullopt) << "a new document starts with no link focused";
  EXPECT_TRUE(focus.step(Step::forward));
  EXPECT_EQ(focus.focused(), 0u);
}

// The pixels of a body painted with `hovered` as the hovered link.
std::vector<std::uint32_t> painted(const MarkdownBodyLayout& body, int width, int height,
                                   std::optional<std::string> hovered) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  // An opaque white ground gives every pixel a known value before the body is drawn, so two
  // paintings differ just where the body's own drawing differs.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  MarkdownBodyLayout::PaintOptions options;
  options.hoveredLink = std::move(hovered);
  body.paint(cr, options);
  cairo_destroy(cr);
  // Cairo may still hold drawing back; the flush must come before the pixel memory is read
  // directly.
  cairo_surface_flush(surface);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
  // The stride counts bytes and can be larger than width * 4, so rows are found through it and
  // copied without their padding. The result is indexed as y * width + x.
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y * width + x)] = row[x];
  }
  cairo_surface_destroy(surface);
  return pixels;
}

TEST_F(MarkdownLinkFocusTest, the_hovered_link_is_underlined_below_its_own_text_only) {
  MarkdownDocumentBuilder doc;
  doc.paragraph({{Span::plain, "See "}, {Span::link, "the guide", "https://g.example"}, {Span::plain, " or "},
                 {Span::link, "else", "https://e.example"}});
  MarkdownBodyLayout body(doc.build(), doc.sheet());
  const int width = 400;
  // The layout's height can be fractional; rounding up keeps its last partial row on the surface.
  const int height = static_cast<int>(std::ceil(body.layout(width)));
  const auto plain = painted(body, width, height, std::nullopt);
  EXPECT_EQ(painted(body, width, height, "https://nowhere.example"), plain) << "a link this body lacks draws nothing";

  const auto hovered = painted(body, width, height, "https://g.example");
  // "See " takes 0 to 4 and "the guide" 4 to 13. One rectangle means that the link sits on one
  // line, which the bounds below rely on.
  const auto link = body.textRects(0, 4, 13);
  ASSERT_EQ(link.size(), 1u);
  const auto line = body.caretRect({0, 4});
  int changed = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Both paintings differ in the hovered link alone, so a changed pixel belongs to the
      // underline.
      if (hovered[static_cast<std::size_t>(y * width + x)] == plain[static_cast<std::size_t>(y * width + x)]) continue;
      ++changed;
      // Rounding outwards leaves room for a partly covered pixel at either end of the line.
      EXPECT_GE(x, std::floor(link[0].x)) << "underline starts at the link";
      EXPECT_LE(x, std::ceil(link[0].x + link[0].width)) << "underline ends with the link";
      EXPECT_GT(y, line.y + line.height / 2) << "underline sits below the text's middle";
    }
  }
  // A line under a link 60 px wide must change more than 48 pixels, so a short dash under part of
  // the text fails.
  EXPECT_GT(changed, static_cast<int>(link[0].width * 0.8)) << "one line under the whole link";
}

}  // namespace
}  // namespace vessa
