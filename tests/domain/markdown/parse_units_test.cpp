/*
 * Checks the splitting of Markdown into byte ranges that can be parsed separately and still render
 * like the whole text. Hand-written cases fix where cuts may fall and how short units merge, and
 * recorded replies compare the joined HTML of the units with that of the full source. Large fenced
 * blocks are covered last: they get a unit of their own, from which the info string and code can
 * be read directly.
 */
#include "domain/markdown/parse_units.h"

#include <cmark-gfm.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/fixture_chat_texts.h"
#include "test_paths.h"

namespace vessa {
namespace {

// With the default minimum of one byte no unit is too short, so the result shows the cuts before
// merging.
std::vector<std::size_t> startsOf(std::string_view source, std::size_t minBytes = 1) {
  std::vector<std::size_t> starts;
  for (const auto& unit : splitMarkdownParseUnits(source, minBytes)) starts.push_back(unit.start);
  return starts;
}

// Expected starts are byte offsets, and the blank line before a cut belongs to the earlier unit.
// In "a\r\n\r\nb" the second unit therefore starts at 5, on the "b".
struct CutCase {
  const char* name;
  std::string source;
  std::vector<std::size_t> starts;
};

// A blank line is a cut only if no block can continue across it. In the first fence case the blank
// line at byte 6 is code, so the next unit begins at 14, after the fence has closed and another
// blank line has passed. Lists stay open over blank lines and even over a change of marker; only
// unindented text that is no list item ends them.
TEST(MarkdownParseUnitsTest, cuts_only_where_a_top_level_block_must_end) {
  const std::vector<CutCase> cases = {
      {"paragraphs", "a\n\nb\n\nc", {0, 3, 6}},
      {"crlf", "a\r\n\r\nb", {0, 5}},
      {"no blank line", "a\nb\n# c", {0}},
      {"blank inside a fence", "```\na\n\nb\n```\n\nc", {0, 14}},
      {"a longer fence outlives a shorter marker", "````\n\n```\n\nx\n````\n\nd", {0, 19}},
      {"tilde fence ignores backticks", "~~~\n\n```\n\n~~~\n\nd", {0, 15}},
      {"backtick line with a backtick after it is no fence", "``` a`b\n\nc", {0, 9}},
      {"list items stay one list", "1. a\n\n2. b\n\n- c\n\n- d", {0}},
      {"text after a list", "- a\n\n- b\n\nc", {0, 10}},
      {"indented continuation", "- a\n\n  b\n\n    code\n\nc", {0, 20}},
      {"display math", "$$\na\n\nb\n$$\n\nc", {0, 12}},
      {"one-line display math", "$$x$$\n\nc", {0, 7}},
      {"raw comment", "<!--\n\nx\n-->\n\ny", {0, 13}},
      {"html block ends at a blank line", "<div>\n\nz", {0, 7}},
      {"quotes", "> q\n\n> r", {0, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(startsOf(c.source), c.starts) << c.name;
}

TEST(MarkdownParseUnitsTest, definitions_keep_the_text_whole_and_small_units_merge) {
  // A reference may stand before its definition, so a piece parsed without the definition would
  // show "[x]" as plain text. One definition therefore keeps the entire source in one unit.
  EXPECT_EQ(startsOf("see [x] and [^1]\n\nmore\n\n[x]: https://example.org\n"), std::vector<std::size_t>{0});
  EXPECT_EQ(startsOf("a\n\n[^1]: note\n"), std::vector<std::size_t>{0});
  // Units of at least 6 bytes: "b" alone is too short, so it shares a unit with "c".
  EXPECT_EQ(startsOf("aaaa\n\nb\n\nc\n\ndddddd\n\ne", 6), (std::vector<std::size_t>{0, 6, 12, 20}));
  EXPECT_TRUE(splitMarkdownParseUnits("", 1).empty());
  const std::string text = "x\n\ny";
  const auto units = splitMarkdownParseUnits(text, 100);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].end, text.size());
}

// Renders with cmark and no syntax extensions attached. The length is passed along, so the view
// needs no terminating zero. cmark hands over ownership of both the buffer and the tree, hence the
// copy before the two frees.
std::string html(std::string_view markdown) {
  cmark_node* doc = cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT);
  char* out = cmark_render_html(doc, CMARK_OPT_DEFAULT, nullptr);
  std::string result(out);
  std::free(out);
  cmark_node_free(doc);
  return result;
}

// Parsing unit by unit must draw what parsing the whole text draws.
TEST(MarkdownParseUnitsTest, every_recorded_reply_renders_the_same_in_units) {
  const auto texts = test::fixtureChatTexts(VESSA_TRANSCRIPT_FIXTURES_DIR);
  // Without fixtures the loop would check nothing and the count at the end would fail, so the test
  // is skipped instead.
  if (texts.empty()) GTEST_SKIP() << "no recorded transcripts beside the checkout";
  std::size_t cutTexts = 0;
  for (const auto& entry : texts) {
    const auto units = splitMarkdownParseUnits(entry.text, 1);
    if (units.size() > 1) ++cutTexts;
    std::string joined;
    // Top-level blocks render one after another, so joining the HTML of the pieces must give the
    // HTML of the whole. A cut inside a block, or bytes lost between units, would show up as a
    // difference.
    for (const auto& unit : units) joined += html(std::string_view(entry.text).substr(unit.start, unit.end - unit.start));
    EXPECT_EQ(joined, html(entry.text)) << entry.source << ":\n" << entry.text.substr(0, 400);
  }
  // A splitter that returned each text as one unit would pass the comparison above without testing
  // any cut; this bound rules that out.
  EXPECT_GT(cutTexts, 10u) << "the recorded replies should give the cuts something to do";
}

// Lines of code `bytes` long in all, fenced.
std::string fencedCode(std::size_t bytes, std::string_view fence = "```", std::string_view info = "py") {
  // Whole lines of 24 bytes are added until the size is reached, so the result overshoots. For 200
  // bytes the opening line gives 6, nine lines bring it to 222, and the closing fence makes 226.
  std::string code = std::string(fence) + std::string(info) + "\n";
  while (code.size() < bytes) code += "print('a line of code')\n";
  return code + std::string(fence) + "\n";
}

TEST(MarkdownParseUnitsTest, a_large_fenced_block_is_a_unit_of_its_own_and_needs_no_parse) {
  const std::string big = fencedCode(markdownLargeFenceBytes + 10);
  const std::string small = fencedCode(200);
  // Both blocks end in a line feed, so the "\n" that follows each one makes the blank line that
  // separates it from the next paragraph.
  const std::string text = "intro\n\n" + big + "\nafter\n\n" + small + "\nend";
  const auto units = splitMarkdownParseUnits(text, 4096);
  ASSERT_EQ(units.size(), 3u) << "before, the block, and the rest merged as usual";
  const std::string_view all(text);
  // Comparing inside EXPECT_TRUE keeps a failure from printing the whole block twice.
  EXPECT_TRUE(all.substr(units[1].start, units[1].end - units[1].start) == big);
  for (std::size_t i = 0; i < units.size(); ++i) {
    // The small fence shares the third unit with the text around it, so only the unit at index 1
    // reads as one whole block.
    EXPECT_EQ(wholeFencedCode(all.substr(units[i].start, units[i].end - units[i].start)).has_value(), i == 1) << i;
  }
  const auto code = wholeFencedCode(big);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->info, "py");
  // Skipping 6 bytes passes over "```py\n". The code keeps its last line feed, and the closing
  // fence line is not part of it.
  EXPECT_TRUE(std::string(code->code) + "```\n" == big.substr(6)) << "the code between the fence lines";
  EXPECT_TRUE(html("```" + std::string(code->info) + "\n" + std::string(code->code) + "```\n") == html(big));

  // Never closed, it runs to the end: the parser would make the same block.
  const std::string open = "intro\n\n" + big.substr(0, big.size() - 4);
  // Cutting 4 bytes removed the closing "```\n", which leaves the block open to the end of the
  // text.
  const auto openUnits = splitMarkdownParseUnits(open, 4096);
  ASSERT_EQ(openUnits.size(), 2u);
  ASSERT_TRUE(wholeFencedCode(std::string_view(open).substr(openUnits[1].start)));

  struct Case {
    const char* name;
    std::string unit;
    bool whole;
  };
  // A closing line may hold only the run, at least as long as the opener, and a little
  // indentation. That is why "```x" leaves its block open and "more" becomes code, while the
  // indented run in the case before it does close, so the "more" after it makes the unit more than
  // a block.
  for (const auto& c : std::vector<Case>{
           {"text after the closing line", "```\na\n```\nmore", false},
           {"blank lines after it", "```\na\n```\n\n\r\n", true},
           {"a shorter marker does not close", "````\na\n```\nb\n````", true},
           {"tilde fence", "~~~ sh\nls\n~~~", true},
           {"backtick in a backtick info", "``` a`b\nx\n```", false},
           {"indented opener", " ```\nx\n```", false},
           {"no fence", "text\n```", false},
           {"a run of backticks inside a code line", "```\nx = `a` ```\n   ```\nmore", false},
           {"a line of the run and more does not close", "```\n```x\nmore", true},
       }) {
    EXPECT_EQ(wholeFencedCode(c.unit).has_value(), c.whole) << c.name;
  }
}

}  // namespace
}  // namespace vessa
