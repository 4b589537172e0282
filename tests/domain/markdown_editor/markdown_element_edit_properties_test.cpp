// The table, link, task-box and image edits over generated markdown: each
// changes only what it touches, keeps every line break elsewhere as it was
// written, never splits a surrogate pair and keeps its offsets inside the
// text.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/text/utf16.h"
#include "domain/markdown_editor/markdown_image_edits.h"
#include "domain/markdown_editor/markdown_link_edits.h"
#include "domain/markdown_editor/markdown_table_edits.h"
#include "domain/markdown_editor/markdown_task_list.h"

namespace vessa {
namespace {

// UTF-16 writes a character outside the BMP as one high unit followed by one low unit; the checks
// below look for pairs that were torn apart.
bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// True when an offset falls between the two halves of a pair. Offset 0 and the end of the text are
// never inside a pair, and ruling them out first keeps both reads in range.
bool splitsPair(std::u16string_view text, std::size_t offset) {
  return offset > 0 && offset < text.size() && isHigh(text[offset - 1]) && isLow(text[offset]);
}

// Finds a high unit without a low one after it, or a low unit without a high one before it, which
// is what an edit leaves behind when it cuts a pair.
bool hasLoneSurrogate(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isHigh(text[i]) && (i + 1 == text.size() || !isLow(text[i + 1]))) return true;
    if (isLow(text[i]) && (i == 0 || !isHigh(text[i - 1]))) return true;
  }
  return false;
}

// The line breaks of a text as written: CR LF, LF or a lone CR.
std::vector<std::u16string> breaksOf(std::u16string_view text) {
  std::vector<std::u16string> breaks;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // CR LF has to be tried before the single units and its LF skipped, or one break would be
    // counted as two.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      breaks.emplace_back(u"\r\n");
      ++i;
    } else if (text[i] == u'\r' || text[i] == u'\n') {
      breaks.emplace_back(1, text[i]);
    }
  }
  return breaks;
}

// Builds random markdown from one seeded engine, with pieces chosen to hit tables, links, task
// boxes and images as well as near misses of them.
class MarkdownSourceGenerator {
 public:
  explicit MarkdownSourceGenerator(unsigned seed) : random_(seed) {}

  std::u16string next() {
    // LF is listed twice, so half of the texts start out with it and a quarter each with CR LF or
    // a lone CR.
    std::u16string ending = pick<std::u16string>({u"\n", u"\n", u"\r\n", u"\r"});
    std::u16string text;
    const int lines = between(1, 14);
    for (int i = 0; i < lines; ++i) {
      text += line();
      // Mixed endings now and then, as pasted text has them.
      if (between(0, 9) == 0) ending = pick<std::u16string>({u"\n", u"\r\n"});
      // The last line gets a break only half of the time, so elements that end exactly at the end
      // of the text are covered too.
      if (i + 1 < lines || between(0, 1) == 0) text += ending;
    }
    return text;
  }

 private:
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  template <class T>
  T pick(std::initializer_list<T> choices) {
    // The list must not be empty: between would then be asked for a range from 0 to -1.
    return *(choices.begin() + between(0, static_cast<int>(choices.size()) - 1));
  }

  std::u16string word() {
    // Includes an escaped pipe, pairs, an empty word for empty cells, and the exact image markup
    // that the ratio check looks up later.
    return pick<std::u16string>({u"a", u"bc", u"\U0001F600", u"x\U0001F9EAy", u"\\|", u"**b**", u"`c`", u"[r]",
                                 u"![1.00](i.png)", u"[t](u)", u"\u00e9t\u00e9", u""});
  }

  std::u16string line() {
    // About one line in six draws a quote mark, but only the row, delimiter, task and plain text
    // cases use it.
    const std::u16string quote = between(0, 5) == 0 ? u"> " : u"";
    switch (between(0, 9)) {
      case 0:
      case 1: {
        std::u16string row = pick<std::u16string>({u"| ", u"", u"  |"});
        const int cells = between(1, 3);
        for (int i = 0; i < cells; ++i) row += word() + pick<std::u16string>({u" | ", u"|", u" \t| "});
        return quote + row;
      }
      case 2:
        return quote + pick<std::u16string>({u"|---|---|", u"| :-- | --: |", u"|-|", u"--|--", u"| :-: |"});
      case 3:
        return quote + pick<std::u16string>({u"- ", u"  - ", u"1. ", u"      * "}) +
               pick<std::u16string>({u"[ ] ", u"[x] ", u"[X] ", u""}) + word();
      case 4:
        return pick<std::u16string>({u"```", u"~~~", u"  ```js"});
      case 5:
        return u"";
      case 6:
        return pick<std::u16string>({u"# h", u"***", u"See [docs](a/b \"T\") now", u"[a [b] c](u)", u"[t][ref]"});
      default:
        return quote + word() + u" " + word() + u" " + word();
    }
  }

  std::mt19937 random_;
};

struct Checker {
  std::u16string source;
  std::string name;

  void expectWellFormed(std::u16string_view result, const std::string& edit) const {
    EXPECT_FALSE(hasLoneSurrogate(result)) << name << ": " << edit;
  }

  // Outside [from, to) of the source the result is the source unchanged,
  // so every line break there stands byte for byte.
  void expectOnlyInside(std::u16string_view result, std::size_t from, std::size_t to, const std::string& edit) const {
    // With a source of 10 units and a range of 3 to 5, the first 3 and the last 5 units of the
    // result must match the source, and the result must have at least 8. The size is asserted
    // first, since the subtraction for the tail would otherwise wrap around.
    ASSERT_LE(from, to) << name;
    ASSERT_LE(to, source.size()) << name;
    ASSERT_GE(result.size(), from + (source.size() - to)) << name << ": " << edit;
    EXPECT_EQ(result.substr(0, from), std::u16string_view(source).substr(0, from)) << name << ": " << edit;
    EXPECT_EQ(result.substr(result.size() - (source.size() - to)), std::u16string_view(source).substr(to))
        << name << ": " << edit;
    expectWellFormed(result, edit);
  }

  void expectOutcome(const SourceEditOutcome& outcome, const std::string& edit) const {
    EXPECT_LE(outcome.selectionStart, outcome.selectionEnd) << name << ": " << edit;
    // Start is not above end, so this one bound keeps both offsets in the text before they are
    // used to read it.
    ASSERT_LE(outcome.selectionEnd, outcome.text.size()) << name << ": " << edit;
    EXPECT_FALSE(splitsPair(outcome.text, outcome.selectionStart)) << name << ": " << edit;
    EXPECT_FALSE(splitsPair(outcome.text, outcome.selectionEnd)) << name << ": " << edit;
  }
};

// Gives 2 for CR LF, 1 for a lone CR or LF, and 0 at the end of the text or on any other unit.
std::size_t breakLengthAt(std::u16string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  if (text[at] == u'\r') return at + 1 < text.size() && text[at + 1] == u'\n' ? 2 : 1;
  return text[at] == u'\n' ? 1 : 0;
}

void checkTables(const Checker& check) {
  const std::u16string& source = check.source;
  for (const TableScan& table : findPipeTables(source)) {
    for (const TableCellSpan& cell : table.cells) {
      ASSERT_LE(cell.end, source.size()) << check.name;
      EXPECT_FALSE(splitsPair(source, cell.start) || splitsPair(source, cell.end)) << check.name;
      // The new cell text holds a pipe and a pair; the result must still change only the cell and
      // keep the sequence of line breaks.
      if (const auto replaced = replaceTableCell(source, cell, u"n|\U0001F600")) {
        check.expectOnlyInside(*replaced, cell.start, cell.end, "replace cell");
        EXPECT_EQ(breaksOf(*replaced), breaksOf(source)) << check.name;
      }
    }
    // A table may have no body rows, and then its delimiter line is the last one; back must not be
    // called on an empty list.
    const TableLineRange& last = table.bodyRows.empty() ? table.delimiter : table.bodyRows.back();
    const std::size_t from = table.header.start;
    // The break after the last line is part of the range, because adding or deleting a row there
    // may change it.
    const std::size_t to = last.end + breakLengthAt(source, last.end);
    using TableEdit = std::function<std::optional<std::u16string>(int)>;
    const struct {
      const char* name;
      TableEdit edit;
      int limit;
      // Lines the edit adds.
      int addedLines;
    } edits[] = {
        {"insert row", [&](int i) { return insertTableRow(source, table, i); }, table.rowCount, 1},
        {"delete row", [&](int i) { return deleteTableRow(source, table, i); }, table.rowCount, -1},
        {"insert column", [&](int i) { return insertTableColumn(source, table, i); }, table.columnCount, 0},
        {"delete column", [&](int i) { return deleteTableColumn(source, table, i); }, table.columnCount, 0},
        {"align", [&](int i) { return setTableColumnAlign(source, table, i, ChatTableAlign::center); },
         table.columnCount, 0},
    };
    for (const auto& edit : edits) {
      // Runs from one below the first index to the limit itself, so both values just outside the
      // range are tried.
      for (int i = -1; i <= edit.limit; ++i) {
        const auto result = edit.edit(i);
        // Both out-of-range indices must be refused, and so must every edit of a table inside a
        // quote.
        if (i < 0 || i == edit.limit || table.quoteDepth > 0) EXPECT_EQ(result, std::nullopt) << check.name;
        if (!result) continue;
        // An accepted edit has to change something, so centring a column that is already centred
        // must give nullopt.
        EXPECT_NE(*result, source) << check.name;
        check.expectOnlyInside(*result, from, to, edit.name);
        const auto before = breaksOf(source);
        const auto after = breaksOf(*result);
        if (edit.addedLines == 0) {
          EXPECT_EQ(after, before) << check.name << ": " << edit.name;
        } else {
          // Compared as signed numbers because deleting a row adds -1 lines.
          EXPECT_EQ(static_cast<int>(after.size()), static_cast<int>(before.size()) + edit.addedLines)
              << check.name << ": " << edit.name;
        }
      }
    }
  }
}

void checkLinks(const Checker& check) {
  const std::u16string& source = check.source;
  for (const MarkdownLinkSpan& span : locateMarkdownLinks(source)) {
    ASSERT_LE(span.end, source.size()) << check.name;
    // The label may be empty, but at least one unit of markup must stand on either side of it. The
    // target check below is looser and lets its range touch the ends of the span.
    EXPECT_TRUE(span.start < span.textStart && span.textStart <= span.textEnd && span.textEnd < span.end)
        << check.name;
    EXPECT_TRUE(span.start <= span.targetStart && span.targetStart <= span.targetEnd && span.targetEnd <= span.end)
        << check.name;
    const SourceEditOutcome edited = editMarkdownLink(source, span, u"dest", u"la\U0001F600bel");
    check.expectOutcome(edited, "edit link");
    check.expectOnlyInside(edited.text, span.start, span.end, "edit link");
    EXPECT_NE(edited.text, source) << check.name;
    const SourceEditOutcome removed = removeMarkdownLink(source, span);
    check.expectOutcome(removed, "remove link");
    check.expectOnlyInside(removed.text, span.start, span.end, "remove link");
  }
}

void checkTaskBoxes(const Checker& check) {
  const std::u16string& source = check.source;
  for (const TaskListEntry& entry : findTaskListItems(source)) {
    ASSERT_LT(entry.offset, source.size()) << check.name;
    // Asks for the opposite state, which must be accepted; asking for the state it already has,
    // further down, must give nullopt.
    const auto toggled = toggleTaskListItem(source, entry, !entry.isChecked);
    ASSERT_TRUE(toggled.has_value()) << check.name << " at " << entry.offset;
    // Only the single unit at the entry's offset may differ, so the brackets around the mark stay
    // as they are.
    check.expectOnlyInside(*toggled, entry.offset, entry.offset + 1, "toggle");
    EXPECT_EQ(toggleTaskListItem(source, entry, entry.isChecked), std::nullopt) << check.name;
  }
}

void checkImages(const Checker& check, unsigned seed) {
  const std::u16string& source = check.source;
  std::mt19937 random(seed);
  // Reaches two units past the end, and the two draws are not sorted, so the insert must cope with
  // offsets outside the text and in reverse order.
  std::uniform_int_distribution<std::size_t> offset(0, source.size() + 2);
  const std::size_t a = offset(random);
  const std::size_t b = offset(random);
  const SourceEditOutcome inserted = insertMarkdownImageBytes(source, a, b, "\x01\xff", u"c\"\\", u"image/png");
  check.expectOutcome(inserted, "insert image");
  // The range the insert should have used: for offsets 7 and 2 in a text of 5 units, low is 2 and
  // high is 5.
  const std::size_t low = std::min({a, b, source.size()});
  const std::size_t high = std::min(std::max(a, b), source.size());
  // An offset in the middle of a pair is expected to move back to the front of it, at either end
  // of the range.
  check.expectOnlyInside(inserted.text, low - (splitsPair(source, low) ? 1 : 0),
                         high - (splitsPair(source, high) ? 1 : 0), "insert image");
  const std::u16string markup = u"![1.00](i.png)";
  const SourceEditOutcome ratio = setImageRatio(source, markup, 0.5);
  check.expectOutcome(ratio, "image ratio");
  const std::size_t at = source.find(markup);
  // The position is npos when the markup does not occur, so it is used only after the text has
  // changed.
  if (ratio.text != source) check.expectOnlyInside(ratio.text, at, at + markup.size(), "image ratio");
}

TEST(MarkdownElementEditProperties, edits_of_generated_sources_touch_only_their_element) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    MarkdownSourceGenerator generate(seed);
    const Checker check{generate.next(), "seed " + std::to_string(seed)};
    checkTables(check);
    checkLinks(check);
    checkTaskBoxes(check);
    checkImages(check, seed);
    // A fatal assertion leaves just the helper it stands in, so the loop has to ask for it and
    // stop before further seeds bury the first failure.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace vessa
