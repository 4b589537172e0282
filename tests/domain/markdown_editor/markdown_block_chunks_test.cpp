/*
 * Checks how scanned blocks are laid out as chunks along the table segments of the same text, and
 * when no such plan may be made. A helper scans and splits one source and hands both results to
 * the planner, so the first test covers inputs that agree. The second test alters one input at a
 * time and expects a refusal. The last test covers the table sizes counted from segments and their
 * comparison.
 */
#include "domain/markdown_editor/markdown_block_chunks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text/utf16.h"
#include "domain/markdown_editor/markdown_table_dims.h"

namespace vessa {
namespace {

using Chunks = std::vector<MarkdownBlockChunk>;
using Plan = std::vector<Chunks>;

// The index is the block's place among all scanned blocks, so merged blocks and tables leave gaps:
// when blocks 1 and 2 merge, the next editable chunk has index 3.
MarkdownBlockChunk editable(const std::string& text, int index) { return {toUtf16(text), index}; }
MarkdownBlockChunk merged(const std::string& text) { return {toUtf16(text), std::nullopt}; }

// The segments are cut from the UTF-8 text, the blocks from its UTF-16 form.
std::optional<Plan> planOf(const std::string& source) {
  const std::u16string units = toUtf16(source);
  return planMarkdownBlockChunks(scanMarkdownBlocks(units), splitMarkdownTableSegments(source), units);
}

TEST(MarkdownBlockChunkPlan, cuts_the_scanned_blocks_along_the_segments) {
  struct Case {
    const char* name;
    std::string source;
    // Holds one list per segment, empty for a table; nullopt means that no plan is made at all.
    std::optional<Plan> plan;
  };
  // Plan{{}} is a plan with one empty list, not an empty plan. In the wide character case the
  // first paragraph is 12 UTF-16 units but 15 UTF-8 bytes, so mixing the two counts would misplace
  // the blocks after it.
  const std::vector<Case> cases = {
      {"three paragraphs, the blank lines in no chunk", "One\n\nTwo\n\n\nThree",
       Plan{{editable("One", 0), editable("Two", 1), editable("Three", 2)}}},
      {"blocks that cannot be edited merge with the blank line between them",
       "First\n\n***\n\n    code\n\nLast",
       Plan{{editable("First", 0), merged("***\n\n    code"), editable("Last", 3)}}},
      {"a table gets an empty list between its neighbours", "Before\n\na | b\n--- | ---\n1 | 2\n\nAfter",
       Plan{{editable("Before", 0)}, {}, {editable("After", 2)}}},
      {"only a table", "a | b\n--- | ---\n1 | 2", Plan{{}}},
      {"wide characters count as UTF-16 units on both sides", "Überblick 😀\n\n| a |\n| --- |\n\n日本",
       Plan{{editable("Überblick 😀", 0)}, {}, {editable("日本", 2)}}},
      {"a link reference definition", "See [x].\n\n[x]: https://example.org", std::nullopt},
      {"a definition with an empty label", "Text\n\n[]: https://example.org", std::nullopt},
      {"a footnote", "Note[^1]\n\n[^1]: the note", std::nullopt},
      {"no blocks at all", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Plan> plan = planOf(c.source);
    ASSERT_EQ(plan.has_value(), c.plan.has_value()) << c.name;
    // The assertion above leaves both plans present or both absent, so testing one is enough
    // before reading both.
    if (plan) EXPECT_EQ(*plan, *c.plan) << c.name;
  }
}

TEST(MarkdownBlockChunkPlan, refuses_blocks_that_do_not_line_up_with_the_segments) {
  const std::string text = "Intro\n\nPara\n\na | b\n--- | ---";
  const std::u16string source = toUtf16(text);
  const std::vector<MarkdownBlockSpan> blocks = scanMarkdownBlocks(source);
  const std::vector<ChatMarkdownSegment> segments = splitMarkdownTableSegments(text);
  // The unaltered inputs must give a plan, or the refusals below would prove nothing.
  ASSERT_TRUE(planMarkdownBlockChunks(blocks, segments, source).has_value());

  auto pastTheSource = blocks;
  pastTheSource[1].end = source.size() + 4;
  auto stale = blocks;
  // Same length as Intro, so only a comparison of the text itself can notice the change.
  stale[0].raw = u"Outro";
  auto leftOver = blocks;
  // Offsets 0 to 5 do select Intro, so a check of raw text against offsets would let this block
  // through; it is refused because no segment is left for it.
  leftOver.push_back(MarkdownBlockSpan{3, MarkdownBlockKind::paragraph, 0, 5, u"Intro", true});
  auto segmentEndsInsideABlock = segments;
  // This segment is 9 units long, while Para runs from 7 to 11, so the cut falls in the middle of
  // the block.
  segmentEndsInsideABlock[0].markdown = "Intro\n\nPa";
  // The splitter's table lies inside what this split calls markdown.
  const std::vector<ChatMarkdownSegment> tableInsideMarkdown = {ChatMarkdownSegment{text, std::nullopt}};

  struct Case {
    const char* name;
    std::optional<std::vector<MarkdownBlockSpan>> blocks;
    std::vector<ChatMarkdownSegment> segments;
  };
  const std::vector<Case> cases = {
      {"no block list", std::nullopt, segments},
      {"an empty block list", std::vector<MarkdownBlockSpan>{}, segments},
      {"no segments", blocks, {}},
      {"a block past the end of the source", pastTheSource, segments},
      {"a block whose raw text is no longer at its offsets", stale, segments},
      {"blocks left over after the last segment", leftOver, segments},
      {"a segment that ends inside a block", blocks, segmentEndsInsideABlock},
      {"a table block inside a markdown segment", blocks, tableInsideMarkdown},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(planMarkdownBlockChunks(c.blocks, c.segments, source).has_value()) << c.name;
  }
}

TEST(MarkdownTableDims, counts_the_header_as_a_row_and_matches_only_equal_non_empty_lists) {
  const std::vector<ChatMarkdownSegment> segments =
      splitMarkdownTableSegments("a | b | c\n--- | --- | ---\n1 | 2 | 3\n4 | 5 | 6\n\nText\n\nx | y\n--- | ---");
  const std::vector<MarkdownTableDims> rendered = tableDimensionsOfSegments(segments);
  // Rows come first: a header and two body rows of three cells give {3, 3}, and a header alone
  // with two cells gives {1, 2}.
  EXPECT_EQ(rendered, (std::vector<MarkdownTableDims>{{3, 3}, {1, 2}}));

  using Dims = std::optional<std::vector<MarkdownTableDims>>;
  struct Case {
    const char* name;
    Dims expected;
    Dims actual;
    bool match;
  };
  // Two empty lists are equal but must not match, so a match always stands for at least one table.
  const std::vector<Case> cases = {
      {"the same tables", rendered, rendered, true},
      {"the caller counted none", std::nullopt, rendered, false},
      {"nothing rendered", rendered, std::nullopt, false},
      {"both empty", std::vector<MarkdownTableDims>{}, std::vector<MarkdownTableDims>{}, false},
      {"one table fewer", std::vector<MarkdownTableDims>{{3, 3}}, rendered, false},
      {"a row more in the second", std::vector<MarkdownTableDims>{{3, 3}, {2, 2}}, rendered, false},
      {"a column fewer in the first", std::vector<MarkdownTableDims>{{3, 2}, {1, 2}}, rendered, false},
  };
  for (const Case& c : cases) EXPECT_EQ(markdownTableDimsMatch(c.expected, c.actual), c.match) << c.name;
}

}  // namespace
}  // namespace vessa
