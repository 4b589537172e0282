/*
 * Checks the commands that edit markdown source as text, along with the line model, LineDocument,
 * that the checks themselves lean on. Small factories wrap each command with its options into one
 * common signature, so tables can hold them side by side and call them alike with a text and two
 * offsets. One test compares exact text and selection for chosen inputs. Another runs commands on
 * generated texts and checks rules that must hold whatever the input, such as untouched lines and
 * whole surrogate pairs.
 */
#include "domain/markdown_editor/markdown_source_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/text/utf16.h"

namespace vessa {
namespace {

using Command = std::function<SourceEditOutcome(std::u16string_view, std::ptrdiff_t, std::ptrdiff_t)>;

void PrintTo(const SourceLineRange& range, std::ostream* out) { *out << range.first << ".." << range.last; }

// The lambda holds its own copy of the insertion. The returned command is stored in a table and
// runs long after the argument given here is gone.
Command plain(std::u16string insertion) {
  return [insertion](auto text, auto a, auto b) { return insertPlainText(text, a, b, insertion); };
}
Command snippet(std::u16string block) {
  return [block](auto text, auto a, auto b) { return insertBlockSnippet(text, a, b, block); };
}
Command math(bool display) {
  return [display](auto text, auto a, auto b) { return wrapMath(text, a, b, display); };
}
Command table(int columns, int rows) {
  return [columns, rows](auto text, auto a, auto b) { return insertTableSkeleton(text, a, b, columns, rows); };
}
Command marker(InlineMarker mark) {
  return [mark](auto text, auto a, auto b) { return toggleInlineMarker(text, a, b, mark); };
}
Command block(LineBlockKind kind) {
  return [kind](auto text, auto a, auto b) { return toggleLineBlock(text, a, b, kind); };
}
Command heading(int level) {
  return [level](auto text, auto a, auto b) { return setHeadingLevel(text, a, b, level); };
}

// Builds the expected skeleton without going through the command under test. The rows come on top
// of the header: tableOf(2, 1) is a header, a rule line and one empty row, 29 units in all, with
// no break at the end.
std::u16string tableOf(int columns, int rows) {
  std::u16string header = u"|", rule = u"|";
  for (int column = 0; column < columns; ++column) {
    header += u"  |";
    rule += u" --- |";
  }
  std::u16string out = header + u"\n" + rule;
  for (int row = 0; row < rows; ++row) out += u"\n" + header;
  return out;
}

TEST(MarkdownSourceCommands, line_document_keeps_every_break_and_finds_lines) {
  // A text with n breaks gives n + 1 lines, so a final break is followed by an empty line and an
  // empty text still has one. In "\r\r\n\n" the first CR stands alone, because the unit after it
  // is another CR, and the second joins the LF.
  const struct {
    std::u16string text;
    std::vector<SourceTextLine> lines;
  } parses[] = {
      {u"", {{u"", u""}}},
      {u"a\r\nb\rc\n", {{u"a", u"\r\n"}, {u"b", u"\r"}, {u"c", u"\n"}, {u"", u""}}},
      {u"\r\r\n\n", {{u"", u"\r"}, {u"", u"\r\n"}, {u"", u"\n"}, {u"", u""}}},
  };
  for (const auto& parse : parses) {
    const auto document = LineDocument::parse(parse.text);
    EXPECT_EQ(document.lines(), parse.lines) << fromUtf16(parse.text);
    EXPECT_EQ(document.joined(), parse.text);
    EXPECT_EQ(document.length(), parse.text.size());
  }

  // 'ab\r\ncd\n' : line 0 holds 0..3 (its break included), line 1 4..6.
  const auto document = LineDocument::parse(u"ab\r\ncd\n");
  const struct {
    std::size_t a, b;
    SourceLineRange lines;
  } selections[] = {
      {0, 0, {0, 0}}, {3, 3, {0, 0}},   // between CR and LF: the line the break ends
      {4, 4, {1, 1}}, {0, 4, {0, 0}},   // ending at a line start leaves that line out
      {5, 1, {0, 1}}, {7, 7, {2, 2}},   // the empty last line after a final break
      {99, 99, {2, 2}}, {2, 99, {0, 1}},  // the final break ends line 1
  };
  for (const auto& selection : selections) {
    EXPECT_EQ(document.selectedLines(selection.a, selection.b), selection.lines) << selection.a << ".." << selection.b;
  }

  const struct {
    std::u16string text;
    std::size_t line;
    std::u16string ending;
  } endings[] = {
      {u"a\r\nb\nc", 1, u"\n"}, {u"a\r\nb\nc", 2, u"\n"}, {u"a\r\nb", 1, u"\r\n"},
      {u"a\r\rb\n", 0, u"\r"},  {u"abc", 0, u"\n"},
  };
  for (const auto& ending : endings) {
    EXPECT_EQ(LineDocument::parse(ending.text).preferredEnding(ending.line), ending.ending) << fromUtf16(ending.text);
  }

  auto removed = LineDocument::parse(u"a\r\nb");
  removed.removeLine(1);
  EXPECT_EQ(removed.joined(), u"a") << "removing the last line leaves no dangling break";
}

TEST(MarkdownSourceCommands, each_command_gives_its_text_and_selection) {
  // Markers and numbering look beyond the selection. With bold, 4..5 in "a **b** c" covers just
  // the b, yet the stars around it come off. With an ordered list, a caret on the b of "4)
  // a\nb\n9) c" rewrites all three lines, because the neighbours at the same indent become one run
  // counted from 1. A line at another indent breaks the run, so the c after "  7. b" starts again
  // at 1.
  const struct {
    const char* name;
    // Text written by a command uses the document's ending. The html snippet put after x in
    // "x\r\ny" has its line feeds turned into CRLF and covers 3..18, and the break that already
    // followed x serves to close it, so none is added. A code fence must be longer than the
    // longest run of backticks inside: a run of three asks for four.
    Command command;
    std::u16string text;
    // Signed so that a case can pass offsets below 0. On "abc", 5 and 1 become 1..3, so inserting
    // XY gives "aXY" with the caret at 3. An end between CR and LF moves forward to take the whole
    // break, while a caret there moves back in front of it.
    std::ptrdiff_t a, b;
    // Line commands select the changed lines whole, without the last break, so running the command
    // again acts on the same lines; the bullet and fence pairs use this to get back to the first
    // text. Wrapping commands select the inside instead: bold on " b " keeps the blanks outside
    // the stars and selects only the b at 4..5.
    SourceEditOutcome expected;
  } cases[] = {
      {"plain: clamped, ordered range replaced, caret after", plain(u"XY"), u"abc", 5, 1, {u"aXY", 3, 3}},
      {"plain: negative offsets clamp to the start", plain(u"X"), u"abc", -4, -1, {u"Xabc", 1, 1}},
      {"plain: empty insertion changes nothing", plain(u""), u"abc", 3, 1, {u"abc", 1, 3}},
      {"plain: an end between CR and LF takes the whole break", plain(u"X"), u"a\r\nb", 0, 2, {u"Xb", 1, 1}},
      {"plain: a caret between CR and LF goes before the break", plain(u"X"), u"a\r\nb", 2, 2, {u"aX\r\nb", 2, 2}},
      {"plain: a caret inside a surrogate pair moves before it", plain(u"X"), u"a\U0001F600b", 2, 2,
       {u"aX\U0001F600b", 2, 2}},

      {"snippet: mid-line gets breaks on both sides", snippet(u"---"), u"ab", 1, 1, {u"a\n---\nb", 2, 5}},
      {"snippet: at the start only after", snippet(u"---"), u"ab", 0, 0, {u"---\nab", 0, 3}},
      {"snippet: after a CRLF at the end adds no break", snippet(u"---"), u"ab\r\n", 4, 4, {u"ab\r\n---", 4, 7}},
      {"snippet: its own line feeds become CRLF", snippet(std::u16string(kRawHtmlSnippet)), u"x\r\ny", 1, 1,
       {u"x\r\n<div>\r\n\r\n</div>\r\ny", 3, 18}},
      {"snippet: a lone-CR document writes CR", snippet(u"a\nb"), u"p\rq", 3, 3, {u"p\rq\ra\rb", 4, 7}},
      {"snippet: replaces the selection", snippet(u"---"), u"a xy b", 2, 4, {u"a \n---\n b", 3, 6}},

      {"math: inline wraps and selects the inside", math(false), u"a x b", 2, 3, {u"a \\(x\\) b", 4, 5}},
      {"math: inline on a caret puts it between", math(false), u"ab", 1, 1, {u"a\\(\\)b", 3, 3}},
      {"math: display is a block", math(true), u"x", 0, 1, {u"\\[\nx\n\\]", 0, 7}},
      {"math: display brings inner breaks to the ending", math(true), u"a\r\nb", 0, 4,
       {u"\\[\r\na\r\nb\r\n\\]", 0, 12}},

      {"table: two by one", table(2, 1), u"", 0, 0, {tableOf(2, 1), 0, tableOf(2, 1).size()}},
      {"table: sizes clamp to 1 column and 100 rows", table(0, 500), u"", 0, 0,
       {tableOf(1, 100), 0, tableOf(1, 100).size()}},

      {"link: on a caret selects text", insertLink, u"go ", 3, 3, {u"go [text](url)", 4, 8}},
      {"link: around the selection selects url", insertLink, u"go", 0, 2, {u"[go](url)", 5, 8}},

      {"bold: selected markers come off", marker(InlineMarker::bold), u"a **b** c", 2, 7, {u"a b c", 2, 3}},
      {"bold: markers around the selection come off", marker(InlineMarker::bold), u"a **b** c", 4, 5,
       {u"a b c", 2, 3}},
      {"bold: wrapping leaves the spaces outside", marker(InlineMarker::bold), u"a b c", 1, 4, {u"a **b** c", 4, 5}},
      {"code: a backtick inside takes a double fence and pads", marker(InlineMarker::code), u"x`y", 0, 3,
       {u"`` x`y ``", 3, 6}},
      {"italic: a caret gets two stars", marker(InlineMarker::italic), u"ab", 1, 1, {u"a**b", 2, 2}},
      {"strikethrough wraps", marker(InlineMarker::strikethrough), u"ab", 0, 2, {u"~~ab~~", 2, 4}},
      {"bold: all blanks wraps nothing", marker(InlineMarker::bold), u"a  b", 1, 3, {u"a  ****b", 5, 5}},

      {"outdent: a tab", outdentLines, u"\tx", 0, 0, {u"x", 0, 1}},
      {"outdent: two spaces", outdentLines, u"  x", 0, 0, {u"x", 0, 1}},
      {"outdent: one space", outdentLines, u" x", 0, 0, {u"x", 0, 1}},
      {"outdent: nothing to take", outdentLines, u"x", 0, 0, {u"x", 0, 1}},
      {"outdent: three spaces lose two", outdentLines, u"   x", 0, 0, {u" x", 0, 2}},
      {"indent: an empty line", indentLines, u"", 0, 0, {u"  ", 0, 2}},
      {"indent: the lines of a selection, breaks kept", indentLines, u"a\r\nb\rc", 1, 4, {u"  a\r\n  b\rc", 0, 8}},

      {"fence: a run of three backticks takes four", toggleCodeFence, u"a ``` b", 0, 0,
       {u"````\na ``` b\n````", 5, 12}},
      {"fence: takes the fences away again", toggleCodeFence, u"````\na ``` b\n````", 5, 12, {u"a ``` b", 0, 7}},
      {"fence: a caret in the middle of a CRLF document", toggleCodeFence, u"x\r\ny\r\nz", 3, 3,
       {u"x\r\n```\r\ny\r\n```\r\nz", 8, 9}},
      {"fence: the last line keeps the document ending at the fence", toggleCodeFence, u"a\nb", 2, 3,
       {u"a\n```\nb\n```", 6, 7}},
      {"fence: mixed lines take the first line's ending, the old break stays after", toggleCodeFence,
       u"a\nb\r\nc", 0, 3, {u"```\na\nb\n```\r\nc", 4, 7}},
      {"fence: unequal fences around are not taken away", toggleCodeFence, u"```\na\n````", 4, 4,
       {u"```\n```\na\n```\n````", 8, 9}},

      {"bullets on lines around a blank", block(LineBlockKind::bulletList), u"a\n\nb", 0, 4, {u"- a\n\n- b", 0, 8}},
      {"bullets come off again", block(LineBlockKind::bulletList), u"- a\n\n- b", 0, 8, {u"a\n\nb", 0, 4}},
      {"ordered from bullets", block(LineBlockKind::orderedList), u"- x\n- y", 0, 7, {u"1. x\n2. y", 0, 9}},
      {"ordered after a run goes on numbering", block(LineBlockKind::orderedList), u"1. a\n2. b\nc", 10, 10,
       {u"1. a\n2. b\n3. c", 10, 14}},
      {"ordered renumbers the run and writes dots", block(LineBlockKind::orderedList), u"4) a\nb\n9) c", 5, 5,
       {u"1. a\n2. b\n3. c", 5, 9}},
      {"ordered runs stop at another indent", block(LineBlockKind::orderedList), u"1. a\n  7. b\nc", 12, 12,
       {u"1. a\n  7. b\n1. c", 12, 16}},
      {"a task made a bullet loses its checkbox", block(LineBlockKind::bulletList),
       u"- [ ] task", 0, 0, {u"- task", 0, 6}},
      {"a bullet made a quote", block(LineBlockKind::blockquote), u"- a", 0, 0, {u"> a", 0, 3}},
      {"a quote made a bullet nests", block(LineBlockKind::bulletList), u"> a", 0, 0, {u"- > a", 0, 5}},
      {"a task item keeps its indent", block(LineBlockKind::taskList), u"  * b", 0, 0, {u"  - [ ] b", 0, 9}},
      {"blank lines alone stay", block(LineBlockKind::blockquote), u" \n", 0, 2, {u" \n", 0, 1}},

      {"heading 2 on a line", heading(2), u"Title", 0, 0, {u"## Title", 0, 8}},
      {"heading 2 again clears", heading(2), u"## Title", 0, 0, {u"Title", 0, 5}},
      {"heading 3 over 2", heading(3), u"## Title", 0, 0, {u"### Title", 0, 9}},
      {"heading 0 clears", heading(0), u"# A\nB", 0, 5, {u"A\nB", 0, 3}},
      {"heading below 0 acts as 0", heading(-3), u"# A", 0, 0, {u"A", 0, 1}},
      {"heading above 6 acts as 6", heading(9), u"A", 0, 0, {u"###### A", 0, 8}},
      {"heading keeps blank lines and breaks", heading(1), u"a\r\n\r\nb", 0, 6, {u"# a\r\n\r\n# b", 0, 10}},
  };
  for (const auto& edit : cases) {
    EXPECT_EQ(edit.command(edit.text, edit.a, edit.b), edit.expected) << edit.name;
  }
}

// Lines of markdown prefixes, words and surrogate pairs, ended by CR, LF or
// CRLF: all of one kind, or mixed.
std::u16string generatedText(std::mt19937& random) {
  // The empty prefix stands twice, so about one line in five is plain.
  static const std::u16string prefixes[] = {u"", u"", u"- ", u"1. ", u"2) ", u"- [x] ", u"> ", u"## ", u"  ", u"\t"};
  static const std::u16string words[] = {u"a", u"b c", u"`x`", u"**b**", u"\U0001F600", u"```", u" ", u"~~"};
  static const std::u16string breaks[] = {u"\n", u"\r\n", u"\r"};
  // Drawn once per text, because later checks need texts with a single kind of break as well as
  // mixed ones.
  const bool mixed = random() % 2 == 0;
  const std::u16string& only = breaks[random() % 3];
  std::u16string text;
  // Gives 0 to 5 lines; with 0 the text is empty, which the commands must cope with too.
  const int lines = static_cast<int>(random() % 6);
  for (int line = 0; line < lines; ++line) {
    text += prefixes[random() % std::size(prefixes)];
    for (unsigned word = random() % 3; word > 0; --word) text += words[random() % std::size(words)];
    // The last line gets a break only about half the time, so texts both with and without a final
    // break turn up.
    if (line + 1 < lines || random() % 2 == 0) text += mixed ? breaks[random() % 3] : only;
  }
  return text;
}

bool splitsPair(std::u16string_view text, std::size_t offset) {
  // Offsets 0 and text.size() lie outside any pair, and ruling them out first keeps both index
  // reads within the text.
  return offset > 0 && offset < text.size() && text[offset - 1] >= 0xD800 && text[offset - 1] <= 0xDBFF &&
         text[offset] >= 0xDC00 && text[offset] <= 0xDFFF;
}

bool holdsLoneSurrogate(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF, low = text[i] >= 0xDC00 && text[i] <= 0xDFFF;
    // A low half that follows a high one is skipped below, so a low half met here has no partner.
    if (low) return true;
    if (high) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
      ++i;
    }
  }
  return false;
}

TEST(MarkdownSourceCommands, keep_breaks_outside_the_touched_lines_and_whole_characters) {
  const struct {
    const char* name;
    Command command;
    // True for a command that may rewrite list numbers outside the selected lines. For it the
    // surrounding lines are compared by their breaks alone, not by their text.
    bool renumbersAround;
  } commands[] = {
      {"plain", plain(u"d\U0001F600"), false},
      {"divider", snippet(u"---"), false},
      {"html", snippet(std::u16string(kRawHtmlSnippet)), false},
      {"display math", math(true), false},
      {"inline math", math(false), false},
      {"table", table(2, 2), false},
      {"link", insertLink, false},
      {"bold", marker(InlineMarker::bold), false},
      {"code", marker(InlineMarker::code), false},
      {"indent", indentLines, false},
      {"outdent", outdentLines, false},
      {"fence", toggleCodeFence, false},
      {"bullets", block(LineBlockKind::bulletList), false},
      {"ordered", block(LineBlockKind::orderedList), true},
      {"tasks", block(LineBlockKind::taskList), false},
      {"quote", block(LineBlockKind::blockquote), false},
      {"heading", heading(2), false},
  };
  // The seed is fixed and the draws use plain remainders instead of library distributions, so each
  // run goes through the same texts and offsets, and a failure can be repeated.
  std::mt19937 random(20261231);
  for (int round = 0; round < 400; ++round) {
    const std::u16string text = generatedText(random);
    // Five extra values, shifted down by 2 below, let offsets run from -2 to two past the end,
    // even for an empty text.
    const auto span = static_cast<std::ptrdiff_t>(text.size()) + 5;
    const std::ptrdiff_t a = static_cast<std::ptrdiff_t>(random() % span) - 2;
    const std::ptrdiff_t b = static_cast<std::ptrdiff_t>(random() % span) - 2;
    const auto before = LineDocument::parse(text);
    // Ordered and clamped here for the test's own reckoning; the commands still get a and b as
    // drawn and must do this themselves.
    const std::size_t lo = std::clamp<std::ptrdiff_t>(std::min(a, b), 0, static_cast<std::ptrdiff_t>(text.size()));
    const std::size_t hi = std::clamp<std::ptrdiff_t>(std::max(a, b), 0, static_cast<std::ptrdiff_t>(text.size()));
    const auto selected = before.selectedLines(lo, hi);
    const std::size_t from = selected.first > 0 ? selected.first - 1 : 0;
    const std::size_t to = std::min(selected.last + 1, before.lines().size() - 1);
    const std::u16string newEnding = before.preferredEnding(selected.first);
    // An empty ending belongs to a last line without a break and says nothing about the document's
    // style, so it is let through.
    const bool oneEnding = std::all_of(before.lines().begin(), before.lines().end(), [&](const SourceTextLine& line) {
      return line.ending.empty() || line.ending == newEnding;
    });
    for (const auto& command : commands) {
      const SourceEditOutcome result = command.command(text, a, b);
      const std::string where = std::string(command.name) + " on \"" + fromUtf16(text) + "\" at " +
                                std::to_string(a) + ".." + std::to_string(b);
      ASSERT_LE(result.selectionStart, result.selectionEnd) << where;
      ASSERT_LE(result.selectionEnd, result.text.size()) << where;
      EXPECT_FALSE(splitsPair(result.text, result.selectionStart) || splitsPair(result.text, result.selectionEnd))
          << where;
      // The generated words hold whole pairs only, so a lone half in the result means the command
      // cut one apart.
      EXPECT_FALSE(holdsLoneSurrogate(result.text)) << where;

      const auto after = LineDocument::parse(result.text);
      const auto& old = before.lines();
      const auto& now = after.lines();
      const std::size_t kept = old.size() - 1 - to;
      // Keeps the front and back stretches from overlapping in the result, and the indexes below
      // within its lines.
      ASSERT_GE(now.size(), from + kept) << where;
      auto same = [&](const SourceTextLine& x, const SourceTextLine& y) {
        return x.ending == y.ending && (command.renumbersAround || x.text == y.text);
      };
      for (std::size_t i = 0; i < from; ++i) EXPECT_TRUE(same(old[i], now[i])) << where << " line " << i;
      // Counted from the end because a command may add or remove lines in the middle, which shifts
      // the numbers of those that follow.
      for (std::size_t i = 0; i < kept; ++i) {
        EXPECT_TRUE(same(old[old.size() - 1 - i], now[now.size() - 1 - i])) << where << " line from the end " << i;
      }
      // New breaks are written in the document's own ending. (In a mixed
      // one a lone CR before an emptied LF line reads back as CRLF, though
      // every unit stays, so only one-ending documents are checked here.)
      if (oneEnding) {
        for (const auto& line : now) EXPECT_TRUE(line.ending.empty() || line.ending == newEnding) << where;
      }
    }
  }
}

}  // namespace
}  // namespace vessa
