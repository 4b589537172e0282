/*
 * Pins down how a text is split into top-level blocks and which block edits are accepted. Two
 * tables of sources run through one shared check of index, offsets, raw text, kind and editable
 * flag. Further tests cover UTF-16 offsets, the choice of one body for texts with definitions, and
 * the replace, delete and move edits, where nullopt stands for a refusal. The last test scans
 * generated texts, edits them and scans the result again, so the scanner both supplies the spans
 * and judges the edits.
 */
#include "domain/markdown_editor/markdown_block_scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/text/utf16.h"

namespace vessa {
namespace {

using Kind = MarkdownBlockKind;

// What one block should look like; offsets are not listed because the shared check derives them
// from the raw text.
struct Expected {
  Kind kind;
  std::string raw;
  bool editable;
};

std::u16string u16(std::string_view text) { return toUtf16(text); }

// Every span must select its own raw text and count from 0, whatever else a
// case checks.
void expectSpans(const std::string& name, const std::string& text, const std::vector<Expected>& expected) {
  const std::u16string source = u16(text);
  const std::vector<MarkdownBlockSpan> spans = scanMarkdownBlocks(source);
  // Stops here on a wrong count, since the loop reads expected at the same index as spans.
  ASSERT_EQ(spans.size(), expected.size()) << name;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const MarkdownBlockSpan& span = spans[i];
    EXPECT_EQ(span.index, static_cast<int>(i)) << name;
    // Both bounds are asserted before the substr below: with start past end the length would wrap
    // around, and with start past the source substr would throw.
    ASSERT_LE(span.start, span.end) << name;
    ASSERT_LE(span.end, source.size()) << name;
    EXPECT_EQ(source.substr(span.start, span.end - span.start), span.raw) << name << " block " << i;
    // Kinds are compared by name, so a failure prints readable words instead of enum values.
    EXPECT_EQ(toString(span.kind), toString(expected[i].kind)) << name << " block " << i;
    // The expected text is written in UTF-8, so the span's text is converted back before the
    // comparison.
    EXPECT_EQ(fromUtf16(span.raw), expected[i].raw) << name << " block " << i;
    EXPECT_EQ(span.editable, expected[i].editable) << name << " block " << i;
  }
}

struct Case {
  const char* name;
  std::string source;
  std::vector<Expected> blocks;
};

TEST(MarkdownBlockScan, finds_the_top_level_blocks_with_their_kinds_and_editable_flags) {
  // A block's raw text leaves out the line break after its last line. Unclosed math shows the
  // limit of that rule: from the lines $$, x, an empty one and one with a single space it keeps
  // them all, and drops only the final break. A footnote differs as well, since the blank line
  // that ends it belongs to it and its raw text ends in a line break.
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"only blank lines", "\n  \n\t\n", {}},
      {"one of each plain kind",
       "Intro line\nsecond line\n\n# Title\n\n- a\n- b\n  - nested\n\n> quoted\n> on two lines\n\n```sh\nls\n```\n",
       {{Kind::paragraph, "Intro line\nsecond line", true},
        {Kind::atxHeading, "# Title", true},
        {Kind::listBlock, "- a\n- b\n  - nested", true},
        {Kind::blockquote, "> quoted\n> on two lines", true},
        {Kind::fencedCode, "```sh\nls\n```", true}}},
      {"front matter only at the top", "---\ntitle: x\n---\nBody",
       {{Kind::frontMatter, "---\ntitle: x\n---", true}, {Kind::paragraph, "Body", true}}},
      {"display math with a blank line inside, text right after",
       "Before\n\n$$\nx\n\ny\n$$\nafter",
       {{Kind::paragraph, "Before", true}, {Kind::math, "$$\nx\n\ny\n$$", true}, {Kind::paragraph, "after", true}}},
      {"unclosed display math runs to the end and is not editable", "$$\nx = 1\n\nmore",
       {{Kind::math, "$$\nx = 1\n\nmore", false}}},
      {"unclosed display math runs to the last line, blank ones included", "$$\nx\n\n \n",
       {{Kind::math, "$$\nx\n\n ", false}}},
      {"dollars inside a paragraph stay paragraph text", "Cost\n$$\nx\n$$",
       {{Kind::paragraph, "Cost\n$$\nx\n$$", true}}},
      {"an unclosed fence is not editable", "Text\n\n```\ncode\n\nmore code\n",
       {{Kind::paragraph, "Text", true}, {Kind::other, "```\ncode\n\nmore code", false}}},
      {"a pipe table is never editable", "a | b\n--- | ---\n1 | 2\n\nAfter",
       {{Kind::table, "a | b\n--- | ---\n1 | 2", false}, {Kind::paragraph, "After", true}}},
      {"a loose list and a list holding code are not editable",
       "- a\n\n- b\n\nText\n\n- c\n\n      code\n",
       {{Kind::listBlock, "- a\n\n- b", false},
        {Kind::paragraph, "Text", true},
        {Kind::listBlock, "- c\n\n      code", false}}},
      {"quotes with a lazy line, a nested quote, an empty line or a pipe are not editable",
       "> a\nlazy\n\n> > deep\n\n> one\n>\n> two\n\n> a | b",
       {{Kind::blockquote, "> a\nlazy", false},
        {Kind::blockquote, "> > deep", false},
        {Kind::blockquote, "> one\n>\n> two", false},
        {Kind::blockquote, "> a | b", false}}},
      {"setext heading, rule, indented code and HTML are other",
       "Title\n=====\n\n***\n\n    indented\n\n<div>\nx\n</div>",
       {{Kind::other, "Title\n=====", false},
        {Kind::other, "***", false},
        {Kind::other, "    indented", false},
        {Kind::other, "<div>\nx\n</div>", false}}},
      {"footnotes keep the blank line that ends them; a link reference definition is other",
       "See[^1].\n\n[^1]: the note\n\n[^2]: unused\n\n[site]: https://example.org\n\nEnd",
       {{Kind::paragraph, "See[^1].", true},
        {Kind::footnoteDef, "[^1]: the note\n", true},
        {Kind::footnoteDef, "[^2]: unused\n", true},
        {Kind::other, "[site]: https://example.org", false},
        {Kind::paragraph, "End", true}}},
      {"CRLF line breaks stay inside the raw text, never at its end", "a\r\nb\r\n\r\n# c\r\n",
       {{Kind::paragraph, "a\r\nb", true}, {Kind::atxHeading, "# c", true}}},
      {"a lone carriage return does not break a line", "a\rb\n\nc",
       {{Kind::paragraph, "a\rb", true}, {Kind::paragraph, "c", true}}},
      {"wide characters before display math", "Überblick 日本\n\n$$\nx\n$$\n\nEnd",
       {{Kind::paragraph, "Überblick 日本", true}, {Kind::math, "$$\nx\n$$", true}, {Kind::paragraph, "End", true}}},
  };
  for (const Case& c : cases) expectSpans(c.name, c.source, c.blocks);
}

// Where the line rules part from CommonMark on purpose, and the lines that
// decide where one block ends and the next begins.
TEST(MarkdownBlockScan, follows_its_own_line_rules_at_block_boundaries) {
  // Some cases turn on a single line. In a, b, --- the underline takes only the line above it, so
  // a stays a paragraph and b becomes a heading of kind other. With a blank line before the first
  // ---, that line is a rule, and title: x joins the second --- as a heading, so no front matter
  // is found. A fence of four backticks is not closed by three, while a fence of three is closed
  // by five, even with text after them.
  const std::vector<Case> cases = {
      {"a no-break space line is blank", "\u00a0\t\n", {}},
      {"one paragraph", "Hello", {{Kind::paragraph, "Hello", true}}},
      {"CRLF inside a paragraph", "a\r\nb", {{Kind::paragraph, "a\r\nb", true}}},
      {"CRLF blank line between paragraphs", "a\r\n\r\nb",
       {{Kind::paragraph, "a", true}, {Kind::paragraph, "b", true}}},
      {"heading then text", "# Title\nText", {{Kind::atxHeading, "# Title", true}, {Kind::paragraph, "Text", true}}},
      {"a hash without a space is text", "#Title", {{Kind::paragraph, "#Title", true}}},
      {"setext with equals", "Title\n===", {{Kind::other, "Title\n===", false}}},
      {"setext with dashes", "Title\n---", {{Kind::other, "Title\n---", false}}},
      {"the line above an underline leaves the paragraph", "a\nb\n---",
       {{Kind::paragraph, "a", true}, {Kind::other, "b\n---", false}}},
      {"a spaced dash rule is a list", "- - -", {{Kind::listBlock, "- - -", true}}},
      {"a spaced star rule is a list", "* * *", {{Kind::listBlock, "* * *", true}}},
      {"backtick fence with an info string", "```js\nlet x;\n```", {{Kind::fencedCode, "```js\nlet x;\n```", true}}},
      {"an unclosed fence runs to the end", "```\ncode\n\nmore",
       {{Kind::other, "```\ncode\n\nmore", false}}},
      {"a longer closing fence, indented, with text after it, closes", "```\nx\n  `````  trailing\nafter",
       {{Kind::fencedCode, "```\nx\n  `````  trailing", true}, {Kind::paragraph, "after", true}}},
      {"a shorter closing fence does not close", "````\nx\n```\ny\n````",
       {{Kind::fencedCode, "````\nx\n```\ny\n````", true}}},
      {"a tilde fence holds a backtick fence line", "~~~\n```\n~~~", {{Kind::fencedCode, "~~~\n```\n~~~", true}}},
      {"a backtick in the info text opens no fence", "``` a`b\ntext",
       {{Kind::paragraph, "``` a`b\ntext", true}}},
      {"a tilde fence allows backticks after it", "~~~ a`b\nx\n~~~", {{Kind::fencedCode, "~~~ a`b\nx\n~~~", true}}},
      {"a table and the paragraph after it", "| a | b |\n| --- | :---: |\n| 1 | 2 |\nafter",
       {{Kind::table, "| a | b |\n| --- | :---: |\n| 1 | 2 |", false}, {Kind::paragraph, "after", true}}},
      {"two dashes make no separator cell", "| a |\n|--|", {{Kind::paragraph, "| a |\n|--|", true}}},
      {"one dash makes no separator cell", "| a |\n|-|", {{Kind::paragraph, "| a |\n|-|", true}}},
      {"a centred cell of one dash is no separator", "| a |\n| :-: |", {{Kind::paragraph, "| a |\n| :-: |", true}}},
      {"a separator needs a pipe", "a\n---", {{Kind::other, "a\n---", false}}},
      {"an indented header starts no table", "    | a |\n| --- |",
       {{Kind::other, "    | a |", false}, {Kind::paragraph, "| --- |", true}}},
      {"a plain quote", "> one\n> two", {{Kind::blockquote, "> one\n> two", true}}},
      {"a lazy line joins the quote", "> one\nlazy", {{Kind::blockquote, "> one\nlazy", false}}},
      {"an empty quote line", "> a\n>\n> b", {{Kind::blockquote, "> a\n>\n> b", false}}},
      {"a pipe in a quote", "> a | b", {{Kind::blockquote, "> a | b", false}}},
      {"a nested quote", "> > deep", {{Kind::blockquote, "> > deep", false}}},
      {"a heading inside a quote", "> # H", {{Kind::blockquote, "> # H", false}}},
      {"a list ends a quote", "> a\n- b", {{Kind::blockquote, "> a", true}, {Kind::listBlock, "- b", true}}},
      {"a tight list", "- a\n- b", {{Kind::listBlock, "- a\n- b", true}}},
      {"a loose list", "- a\n\n- b", {{Kind::listBlock, "- a\n\n- b", false}}},
      {"a list then a paragraph", "- a\n\nPara", {{Kind::listBlock, "- a", true}, {Kind::paragraph, "Para", true}}},
      {"an indented line after a blank line stays in the list", "- a\n\n  more",
       {{Kind::listBlock, "- a\n\n  more", false}}},
      {"a heading ends the list", "- a\n# H", {{Kind::listBlock, "- a", true}, {Kind::atxHeading, "# H", true}}},
      {"an indented heading stays in the list", "- a\n  # H", {{Kind::listBlock, "- a\n  # H", false}}},
      {"a lazy line stays in the list", "1. one\nlazy", {{Kind::listBlock, "1. one\nlazy", true}}},
      {"a list never ends with blank lines", "- a\n\n\n", {{Kind::listBlock, "- a", true}}},
      {"a footnote with an indented line and its blank line", "[^1]: note\n    more\n\nNext",
       {{Kind::footnoteDef, "[^1]: note\n    more\n", true}, {Kind::paragraph, "Next", true}}},
      {"the second blank line ends a footnote", "[^1]: a\n\n\nNext",
       {{Kind::footnoteDef, "[^1]: a\n", true}, {Kind::paragraph, "Next", true}}},
      {"a footnote takes a lazy line", "[^1]: a\nlazy", {{Kind::footnoteDef, "[^1]: a\nlazy", true}}},
      {"a footnote keeps a trailing blank line", "[^1]: a\n\n",
       {{Kind::footnoteDef, "[^1]: a\n", true}}},
      {"a paragraph runs on into a footnote line", "Text\n[^1]: a", {{Kind::paragraph, "Text\n[^1]: a", true}}},
      {"link reference definitions up to the blank line", "[x]: /target\nnext\n\nPara",
       {{Kind::other, "[x]: /target\nnext", false}, {Kind::paragraph, "Para", true}}},
      {"HTML up to the blank line", "<div>\n<p>x</p>\n\nPara",
       {{Kind::other, "<div>\n<p>x</p>", false}, {Kind::paragraph, "Para", true}}},
      {"indented code across a blank line", "    code\n\n    more\n\ntext",
       {{Kind::other, "    code\n\n    more", false}, {Kind::paragraph, "text", true}}},
      {"front matter", "---\ntitle: x\n---\nBody",
       {{Kind::frontMatter, "---\ntitle: x\n---", true}, {Kind::paragraph, "Body", true}}},
      {"no front matter after a blank line", "\n---\ntitle: x\n---\nBody",
       {{Kind::other, "---", false}, {Kind::other, "title: x\n---", false}, {Kind::paragraph, "Body", true}}},
      {"closed display math", "$$\nx\n$$", {{Kind::math, "$$\nx\n$$", true}}},
      {"unclosed display math", "$$\nx", {{Kind::math, "$$\nx", false}}},
      {"display math inside a paragraph is text", "Text\n$$\nx\n$$", {{Kind::paragraph, "Text\n$$\nx\n$$", true}}},
      {"a surrogate pair is two units", "😀 x\n\n# 😀",
       {{Kind::paragraph, "😀 x", true}, {Kind::atxHeading, "# 😀", true}}},
  };
  for (const Case& c : cases) expectSpans(c.name, c.source, c.blocks);
}

TEST(MarkdownBlockScan, offsets_count_utf16_units) {
  // Counted in units: é is 0 to 1, the two CRLF breaks fill 1 to 5, the emoji is a surrogate pair
  // at 5 to 7, two line feeds fill 7 to 9, and the heading runs from 9 to 12.
  const std::u16string source = u"é\r\n\r\n😀\n\n# Ü";
  const std::vector<MarkdownBlockSpan> spans = scanMarkdownBlocks(source);
  // Must hold before the fixed indices below are read.
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].start, 0u);
  EXPECT_EQ(spans[0].end, 1u);
  EXPECT_EQ(spans[1].start, 5u);
  // One character but two units, hence 7; a count of code points would give 6.
  EXPECT_EQ(spans[1].end, 7u);
  EXPECT_EQ(spans[2].start, 9u);
  EXPECT_EQ(spans[2].end, source.size());
}

TEST(MarkdownBlockScan, definitions_make_a_text_one_body) {
  struct ModeCase {
    const char* source;
    MarkdownChunkPlanMode mode;
  };
  using Mode = MarkdownChunkPlanMode;
  // Up to three spaces before the bracket still make a definition, while four make it indented
  // code. A label must not be empty, the colon must follow the bracket directly, and the line must
  // start with the bracket. A definition line inside a fence counts too, so such a text is also
  // kept as one body.
  const ModeCase cases[] = {
      {"[a]: https://example.org", Mode::singleBody},
      {"[a]: /x", Mode::singleBody},
      {"text\n   [label]: /path", Mode::singleBody},
      {"See [^1].\n\n[^1]: note", Mode::singleBody},
      {"[^note]: a footnote", Mode::singleBody},
      {"```\n[a]: /inside a fence\n```", Mode::singleBody},
      {"[]: empty label", Mode::tiled},
      {"[^]: no footnote label", Mode::tiled},
      {"    [a]: indented code", Mode::tiled},
      {"[a] : no colon after the bracket", Mode::tiled},
      {"[a] text", Mode::tiled},
      {"text [a]: x", Mode::tiled},
      {"[link](target) in text", Mode::tiled},
  };
  for (const ModeCase& c : cases) {
    // Both sides are reduced to a bool, so a failure shows true or false together with the source
    // that caused it.
    EXPECT_EQ(planMarkdownChunkMode(u16(c.source)) == Mode::singleBody, c.mode == Mode::singleBody) << c.source;
  }
}

TEST(MarkdownBlockEdit, replaces_an_editable_block_only_while_it_still_stands_in_the_source) {
  // Intro lies at 0 to 5, the table at 7 to 30 and Outro at 32 to 37, so each altered span below
  // differs from a real one in just one field.
  const std::u16string source = u"Intro\n\n| a | b |\n| --- | --- |\n\nOutro";
  const std::vector<MarkdownBlockSpan> spans = scanMarkdownBlocks(source);
  ASSERT_EQ(spans.size(), 3u);
  MarkdownBlockSpan stale = spans[0];
  // Keeps the length of Intro, so the offsets still look right and only comparing the text reveals
  // a span from another state of the source.
  stale.raw = u"Intra";
  MarkdownBlockSpan pastTheEnd = spans[2];
  // One unit past the end. A plain substr would quietly cut this to the real text, so the bound
  // needs a check of its own.
  pastTheEnd.end = source.size() + 1;
  MarkdownBlockSpan notEditable = spans[0];
  // Offsets and text still fit the source here, which leaves the flag as the only ground for a
  // refusal.
  notEditable.editable = false;
  MarkdownBlockSpan editableTable = spans[1];
  // The flag is set but the kind is still table, so the edit has to look at the kind as well.
  editableTable.editable = true;
  struct EditCase {
    const char* name;
    MarkdownBlockSpan span;
    std::u16string newText;
    // The whole text after the edit, or nullopt when the edit is refused.
    std::optional<std::u16string> result;
  };
  // An open fence is refused because it would swallow the blocks after it. In the indented case
  // the line with four tildes counts as a fence despite its six spaces, and the three tildes below
  // are too few to close it. Text equal to the old one also gives nullopt, so a caller sees no
  // edit where nothing changes.
  const std::vector<EditCase> cases = {
      {"a paragraph becomes a heading, a blank line and a paragraph", spans[0], u"# Head\n\nBody",
       u"# Head\n\nBody\n\n| a | b |\n| --- | --- |\n\nOutro"},
      {"a closed fence is accepted", spans[2], u"```\ncode\n```", u"Intro\n\n| a | b |\n| --- | --- |\n\n```\ncode\n```"},
      {"the raw text is no longer at its offsets", stale, u"New", std::nullopt},
      {"offsets past the source", pastTheEnd, u"New", std::nullopt},
      {"the same text", spans[0], u"Intro", std::nullopt},
      {"a fence left open", spans[0], u"```\ncode", std::nullopt},
      {"an indented fence left open", spans[0], u"Text\n      ~~~~\n~~~", std::nullopt},
      {"a block that is not editable", notEditable, u"New", std::nullopt},
      {"a table, even flagged editable", editableTable, u"| c |\n| --- |", std::nullopt},
  };
  for (const EditCase& c : cases) {
    EXPECT_EQ(replaceMarkdownBlock(source, c.span, c.newText), c.result) << c.name;
  }
}

TEST(MarkdownBlockEdit, deletes_and_moves_blocks_only_when_the_rest_scans_back_unchanged) {
  const std::u16string abc = u"A\n\nB\n\nC";
  // Block A has the same offsets and text here as in abc, and only the later blocks differ.
  // Refusing an edit at index 0 with these spans therefore shows that the whole list is held
  // against the source, not just the block named.
  const std::vector<MarkdownBlockSpan> earlier = scanMarkdownBlocks(u"A\n\nBe\n\nC");
  struct MoveCase {
    const char* name;
    std::u16string source;
    std::optional<std::vector<MarkdownBlockSpan>> spans;  // a fresh scan when absent
    int index;
    std::optional<int> delta;  // a delete when absent
    // Also nullopt when the edited text would no longer scan into the expected blocks.
    std::optional<std::u16string> result;
  };
  // The last two cases are refused for what the rescan would find. Swapping Para and - item gives
  // - item with Para below it as a lazy line, one list instead of two blocks. Deleting # H leaves
  // its line breaks, so the indented b follows a blank line after - a and becomes part of the
  // list.
  const std::vector<MoveCase> cases = {
      {"delete the middle block; its line breaks stay", abc, std::nullopt, 1, std::nullopt, u"A\n\n\n\nC"},
      {"delete the first block", abc, std::nullopt, 0, std::nullopt, u"\n\nB\n\nC"},
      {"move the middle block up", abc, std::nullopt, 1, -1, u"B\n\nA\n\nC"},
      {"move the middle block down", abc, std::nullopt, 1, 1, u"A\n\nC\n\nB"},
      {"a CRLF gap stays between the swapped blocks", u"A\r\n\r\nB", std::nullopt, 0, 1, u"B\r\n\r\nA"},
      {"the first block up", abc, std::nullopt, 0, -1, std::nullopt},
      {"the only block of two up", u"A\n\nB", std::nullopt, 0, -1, std::nullopt},
      {"the last block down", abc, std::nullopt, 2, 1, std::nullopt},
      {"a step of two", abc, std::nullopt, 0, 2, std::nullopt},
      {"no step", abc, std::nullopt, 1, 0, std::nullopt},
      {"delete past the list", abc, std::nullopt, 3, std::nullopt, std::nullopt},
      {"delete before the list", abc, std::nullopt, -1, std::nullopt, std::nullopt},
      {"delete with spans of an earlier text", abc, earlier, 0, std::nullopt, std::nullopt},
      {"move with spans of an earlier text", abc, earlier, 0, 1, std::nullopt},
      {"a list moved above a paragraph swallows it", u"Para\n- item", std::nullopt, 1, -1, std::nullopt},
      {"without the heading the indented line joins the list", u"- a\n# H\n  b", std::nullopt, 1, std::nullopt,
       std::nullopt},
  };
  for (const MoveCase& c : cases) {
    // Only the two cases with earlier spans bring their own; the others scan the source they edit,
    // so their refusals cannot come from outdated spans.
    const std::vector<MarkdownBlockSpan> spans = c.spans ? *c.spans : scanMarkdownBlocks(c.source);
    // Tests whether a delta is present, not its value: the case with a step of 0 still goes to the
    // move and must be refused there.
    const std::optional<std::u16string> result = c.delta ? moveMarkdownBlock(c.source, spans, c.index, *c.delta)
                                                         : deleteMarkdownBlock(c.source, spans, c.index);
    EXPECT_EQ(result, c.result) << c.name;
  }
}

// Texts built from lines that open, continue and end every kind of block,
// with both line break styles and characters outside the BMP.
std::u16string generatedText(std::mt19937& random) {
  // The empty piece is listed twice, so blank lines come up twice as often as any other piece;
  // they decide where many blocks end. Static, so the list is built once for all seeds.
  static const std::vector<std::u16string> pieces = {
      u"", u"", u"para text", u"# heading", u"- item", u"1. step", u"  continued", u"> quote", u"> > deep", u"```",
      u"```js", u"~~~", u"| a | b |", u"| --- | --- |", u"    code", u"<div>", u"[x]: /y", u"[^1]: note", u"---",
      u"===", u"$$", u"\\[", u"\\]", u"* * *", u"\t", u"\u00a0", u"lone\rreturn", u"😀 wide", u"***", u"a | b"};
  // Zero lines is a valid draw and gives an empty text, which must scan to no blocks.
  const std::size_t lines = std::uniform_int_distribution<std::size_t>(0, 24)(random);
  std::u16string text;
  for (std::size_t i = 0; i < lines; ++i) {
    text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    // About one line in five ends in CRLF, so one text can mix both styles.
    text += std::bernoulli_distribution(0.2)(random) ? u"\r\n" : u"\n";
  }
  // Takes off one unit, not one line break: a text that ended in CRLF now ends in a lone carriage
  // return, and one that ended in LF loses its final break.
  if (std::bernoulli_distribution(0.5)(random) && !text.empty()) text.pop_back();
  return text;
}

// Edits shift the offsets of later blocks, so texts before and after an edit are compared by raw
// text alone.
std::vector<std::u16string> rawsOf(const std::vector<MarkdownBlockSpan>& spans) {
  std::vector<std::u16string> raws;
  for (const MarkdownBlockSpan& span : spans) raws.push_back(span.raw);
  return raws;
}

TEST(MarkdownBlockScan, spans_select_their_text_in_order_and_edits_scan_back_as_promised) {
  // Fixed seeds make a failure repeatable; the seed in the message is enough to build the same
  // text again.
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    const std::u16string source = generatedText(random);
    const std::vector<MarkdownBlockSpan> spans = scanMarkdownBlocks(source);
    std::size_t previousEnd = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const MarkdownBlockSpan& span = spans[i];
      ASSERT_EQ(span.index, static_cast<int>(i)) << "seed " << seed;
      ASSERT_LE(span.start, span.end) << "seed " << seed;
      ASSERT_LE(span.end, source.size()) << "seed " << seed;
      // Strictly greater, because raw text stops before its line break and at least that break
      // lies between two blocks. The first block is exempt, as it may start at 0.
      ASSERT_TRUE(i == 0 || span.start > previousEnd) << "seed " << seed << " block " << i;
      ASSERT_EQ(source.substr(span.start, span.end - span.start), span.raw) << "seed " << seed << " block " << i;
      previousEnd = span.end;
    }
    const std::vector<std::u16string> raws = rawsOf(spans);
    for (int index = 0; index < static_cast<int>(spans.size()); ++index) {
      // A refusal is a valid answer for generated text, so only accepted deletes are checked,
      // first for their exact text and then for the blocks they scan into.
      if (const auto deleted = deleteMarkdownBlock(source, spans, index)) {
        const MarkdownBlockSpan& gone = spans[static_cast<std::size_t>(index)];
        // Nothing but the block itself goes; the line breaks on both sides of it stay.
        EXPECT_EQ(*deleted, source.substr(0, gone.start) + source.substr(gone.end)) << "seed " << seed;
        std::vector<std::u16string> expected = raws;
        expected.erase(expected.begin() + index);
        EXPECT_EQ(rawsOf(scanMarkdownBlocks(*deleted)), expected) << "seed " << seed << " delete " << index;
      }
      for (const int delta : {-1, 1}) {
        const auto moved = moveMarkdownBlock(source, spans, index, delta);
        // A step beyond either end of the list is refused and skipped here, which keeps index +
        // delta inside expected for the swap below.
        if (!moved) continue;
        // The two blocks trade places around the gap between them, so no unit is added or lost.
        EXPECT_EQ(moved->size(), source.size()) << "seed " << seed;
        std::vector<std::u16string> expected = raws;
        std::swap(expected[static_cast<std::size_t>(index)], expected[static_cast<std::size_t>(index + delta)]);
        EXPECT_EQ(rawsOf(scanMarkdownBlocks(*moved)), expected) << "seed " << seed << " move " << index;
      }
    }
  }
}

}  // namespace
}  // namespace vessa
