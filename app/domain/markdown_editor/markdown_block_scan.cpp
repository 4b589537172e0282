/*
 * Splits a UTF-16 markdown source into top-level block spans in one forward walk over its lines,
 * and edits the source one block at a time. The line tests at the top say what a line can open;
 * the scanner hands each non-blank line to a chain of rules, and the first rule that fits claims a
 * run of lines and records it as a span. Deleting and moving first scan the source to see that the
 * given spans still fit it, then splice the text and scan the result, giving up when the blocks
 * are not the expected ones. Replacing checks the span and the new text, with no second scan.
 */
#include "domain/markdown_editor/markdown_block_scan.h"

#include <algorithm>
#include <utility>

#include "domain/markdown/front_matter.h"
#include "domain/markdown/math_syntax.h"
#include "domain/markdown_editor/markdown_source_lines.h"

namespace vessa {
namespace {

using Lines = std::vector<SourceLine>;

// The unit after at most three leading spaces, where every block marker the
// single-line patterns look for must stand; 0 when there is none.
char16_t markerUnit(std::u16string_view text) {
  // With "   > a" this answers ">". With four leading spaces it answers the fourth space, which no
  // marker test accepts, so indentation that deep rules the marker out.
  std::size_t at = 0;
  while (at < 3 && at < text.size() && text[at] == u' ') ++at;
  return at < text.size() ? text[at] : u'\0';
}

bool isDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// The line patterns are only run where their marker can stand, which keeps
// a scan of plain prose free of regular expression searches.
bool isQuoteLine(std::u16string_view text) {
  return markerUnit(text) == u'>' && blockquoteLinePattern().test(text);
}
bool isListLine(std::u16string_view text) {
  const char16_t unit = markerUnit(text);
  return (isDigit(unit) || unit == u'-' || unit == u'*' || unit == u'+') && listLinePattern().test(text);
}
bool isAtxHeadingLine(std::u16string_view text) {
  return markerUnit(text) == u'#' && atxHeadingLinePattern().test(text);
}
bool isHtmlStart(std::u16string_view text) { return markerUnit(text) == u'<' && htmlStartLinePattern().test(text); }
bool isThematicBreak(std::u16string_view text) {
  const char16_t unit = markerUnit(text);
  return (unit == u'*' || unit == u'_' || unit == u'-') && thematicBreakLinePattern().test(text);
}
bool isSetextUnderline(std::u16string_view text) {
  const char16_t unit = markerUnit(text);
  return (unit == u'=' || unit == u'-') && setextUnderlinePattern().test(text);
}
// Multi-line patterns: a lone carriage return inside the line starts a line
// for them, so only the bracket they need is looked for first.
bool isLinkReference(std::u16string_view text) {
  return text.find(u'[') != std::u16string_view::npos && linkReferenceDefinitionPattern().test(text);
}
bool isFootnoteDefinition(std::u16string_view text) {
  return text.find(u'[') != std::u16string_view::npos && footnoteDefinitionPattern().test(text);
}

// The marker of a fence this line opens, or empty. A backtick fence whose
// info text holds a backtick is inline code, not a fence.
std::u16string_view openingFence(std::u16string_view text) {
  // This test has to come before the trim, which would hide the indentation it looks at.
  if (isIndentedCode(text)) return {};
  const std::u16string_view trimmed = trimUnitsStart(text);
  const std::u16string_view marker = fenceMarkerOf(trimmed);
  if (marker.empty() || marker.front() == u'~') return marker;
  if (trimmed.substr(marker.size()).find(u'`') != std::u16string_view::npos) return {};
  return marker;
}

// A closing marker uses the opener's character and is at least as long: "````" closes "```", but
// "```" does not close "````". `opener` must not be empty, since its first unit is read.
bool closesFence(std::u16string_view text, std::u16string_view opener) {
  const std::u16string_view marker = fenceMarkerOf(trimUnitsStart(text));
  return !marker.empty() && marker.front() == opener.front() && marker.size() >= opener.size();
}

bool isTableRow(std::u16string_view text) {
  const std::u16string_view trimmed = trimUnits(text);
  return trimmed.size() >= 2 && trimmed.find(u'|') != std::u16string_view::npos;
}

// ":?-{3,}:?" over the whole trimmed cell.
bool isSeparatorCell(std::u16string_view cell) {
  cell = trimUnits(cell);
  if (cell.starts_with(u':')) cell.remove_prefix(1);
  if (cell.ends_with(u':')) cell.remove_suffix(1);
  // ":---:" leaves "---" and passes, while ":--:" leaves two dashes and fails. The length test
  // also refuses an empty cell, in which the search for another unit would find nothing.
  return cell.size() >= 3 && cell.find_first_not_of(u'-') == std::u16string_view::npos;
}

bool isTableSeparator(std::u16string_view text) {
  if (isIndentedCode(text) || !isTableRow(text)) return false;
  std::u16string_view cells = trimUnits(text);
  // One outer pipe is dropped at each end. Otherwise "|---|---|" would begin and end with an empty
  // cell and be refused.
  if (cells.starts_with(u'|')) cells.remove_prefix(1);
  if (cells.ends_with(u'|')) cells.remove_suffix(1);
  // Each pass checks the cell up to the next pipe; the last cell has no pipe after it, so the
  // search answers npos and substr takes the rest. "---|:---:" is checked as "---" and then
  // ":---:".
  for (;;) {
    const std::size_t pipe = cells.find(u'|');
    if (!isSeparatorCell(cells.substr(0, pipe))) return false;
    if (pipe == std::u16string_view::npos) return true;
    cells.remove_prefix(pipe + 1);
  }
}

// A table needs two lines to be recognised, so a row on the last line of the source never starts
// one.
bool isTableStart(const Lines& lines, std::size_t i) {
  return i + 1 < lines.size() && !isIndentedCode(lines[i].text) && isTableRow(lines[i].text) &&
         isTableSeparator(lines[i + 1].text);
}

// Lines that end a paragraph and open a block of their own. Footnotes,
// display math and setext underlines are not among them: a paragraph runs
// on into those.
bool startsExplicitBlock(const Lines& lines, std::size_t i) {
  const std::u16string_view text = lines[i].text;
  return !openingFence(text).empty() || isTableStart(lines, i) || isQuoteLine(text) || isListLine(text) ||
         isAtxHeadingLine(text) || isIndentedCode(text) || isHtmlStart(text) || isLinkReference(text) ||
         isThematicBreak(text);
}

// One quote level around plain text, which a text field can edit without
// breaking the quote apart.
bool isSimpleQuoteLine(std::u16string_view text) {
  // Each pass strips one quote marker and the blanks after it. "> a" ends with one cut and "a"
  // left; "> > a" ends with two cuts and is refused as nested.
  int cuts = 0;
  while (auto match = blockquoteLinePattern().search(text)) {
    text = trimUnitsStart(text.substr(match->end()));
    ++cuts;
  }
  // What is left is judged as if it stood on a line of its own, because a heading, list or fence
  // inside the quote is more than plain text. A pipe is refused outright, and so is a quote line
  // with nothing after its marker.
  return cuts == 1 && !text.empty() && text.find(u'|') == std::u16string_view::npos && openingFence(text).empty() &&
         !isListLine(text) && !isAtxHeadingLine(text) && !isIndentedCode(text) && !isHtmlStart(text) &&
         !isLinkReference(text) && !isThematicBreak(text);
}

// Works for one scan only: `scan` moves the collected spans out at the end. It keeps a view of the
// source, so the caller's text must outlive it; the spans own copies of their text and do not
// depend on it.
class Scanner {
 public:
  explicit Scanner(std::u16string_view source) : source_(source), lines_(sourceLines(source)) {}

  std::vector<MarkdownBlockSpan> scan() {
    std::size_t i = 0;
    while (i < lines_.size()) {
      if (isBlankLine(lines_[i].text)) {
        ++i;
        continue;
      }
      // `scanBlockAt` answers a line at or after `i`, so each turn moves on by at least one line
      // and the loop ends.
      i = scanBlockAt(i) + 1;
    }
    return std::move(spans_);
  }

 private:
  // Adds the block that starts at line `i` and answers its last line.
  std::size_t scanBlockAt(std::size_t i) {
    // The order of the tests below is part of the rules: a line may fit several of them, and the
    // first one decides both the kind and how far the block runs.
    const std::u16string_view text = lines_[i].text;
    // Front matter counts only on the very first line. When that line is blank it is skipped
    // before this point, and front matter further down is read by the ordinary rules.
    if (i == 0) {
      if (auto frontMatter = scanFrontMatter(source_)) {
        return add(MarkdownBlockKind::frontMatter, 0, lineReaching(0, frontMatter->end), true);
      }
    }
    // The math scan answers an offset, not a line, so the block is widened to the end of the line
    // that holds it. Math that is never closed is still recorded, but cannot be edited.
    if (auto math = scanMathBlock(source_, lines_[i].start)) {
      return add(MarkdownBlockKind::math, i, lineReaching(i, math->end), math->closed);
    }
    // Tested ahead of link references, whose rule below would run to the next blank line and make
    // the block uneditable.
    if (isFootnoteDefinition(text)) return add(MarkdownBlockKind::footnoteDef, i, footnoteEnd(i), true);
    if (const std::u16string_view fence = openingFence(text); !fence.empty()) {
      for (std::size_t line = i + 1; line < lines_.size(); ++line) {
        if (closesFence(lines_[line].text, fence)) return add(MarkdownBlockKind::fencedCode, i, line, true);
      }
      // Without a closing line the fence takes everything to the end of the source, so no later
      // block is found.
      return add(MarkdownBlockKind::other, i, lines_.size() - 1, false);
    }
    if (isTableStart(lines_, i)) {
      // The header and the separator are known to belong, so rows are counted from the line after
      // them. The table goes on while lines hold a pipe, whatever else they might start, and the
      // first line without one begins a new block even when no blank line stands between.
      std::size_t last = i + 1;
      while (last + 1 < lines_.size() && isTableRow(lines_[last + 1].text)) ++last;
      return add(MarkdownBlockKind::table, i, last, false);
    }
    if (isQuoteLine(text)) return quoteAt(i);
    if (isListLine(text)) return listAt(i);
    if (isAtxHeadingLine(text)) return add(MarkdownBlockKind::atxHeading, i, i, true);
    if (isIndentedCode(text)) {
      std::size_t last = i;
      for (std::size_t line = i + 1; line < lines_.size(); ++line) {
        if (isBlankLine(lines_[line].text)) continue;
        if (!isIndentedCode(lines_[line].text)) break;
        last = line;
      }
      return add(MarkdownBlockKind::other, i, last, false);
    }
    if (isHtmlStart(text) || isLinkReference(text)) {
      // Only a blank line ends these blocks; a heading or list marker directly below is taken in.
      std::size_t last = i;
      while (last + 1 < lines_.size() && !isBlankLine(lines_[last + 1].text)) ++last;
      return add(MarkdownBlockKind::other, i, last, false);
    }
    if (underlined(i)) return add(MarkdownBlockKind::other, i, i + 1, false);
    if (isThematicBreak(text)) return add(MarkdownBlockKind::other, i, i, false);
    std::size_t last = i;
    while (last + 1 < lines_.size()) {
      const std::size_t next = last + 1;
      // The line after the next one matters too: in "a", "b", "===" the paragraph stops at "a",
      // because "b" is underlined and forms a block with its underline.
      if (isBlankLine(lines_[next].text) || startsExplicitBlock(lines_, next) || underlined(next)) break;
      last = next;
    }
    return add(MarkdownBlockKind::paragraph, i, last, true);
  }

  // A footnote takes indented lines and lazy ones; a blank line before the
  // line that ends it stays with it, so the definition keeps its own gap.
  std::size_t footnoteEnd(std::size_t i) const {
    // Lines "[^1]: a", "", "    b", "", "c" give 3: the first blank line is taken on trial, the
    // indented line clears the flag, the second blank line is taken, and "c" after it ends the
    // footnote. The answer may therefore be a blank line, unlike for the other kinds found line by
    // line.
    std::size_t last = i;
    bool afterBlank = false;
    for (std::size_t line = i + 1; line < lines_.size(); ++line) {
      const std::u16string_view text = lines_[line].text;
      if (isBlankLine(text) && !afterBlank) {
        afterBlank = true;
      } else if (isIndentedCode(text)) {
        afterBlank = false;
      } else if (afterBlank || startsExplicitBlock(lines_, line)) {
        break;
      } else {
        afterBlank = false;
      }
      last = line;
    }
    return last;
  }

  std::size_t quoteAt(std::size_t i) {
    // The quote is replaced as one piece, so a single line that is not simple makes the whole of
    // it uneditable, and no later line can undo that. "> a", "b", "> c" is one block of three
    // lines that cannot be edited.
    bool editable = isSimpleQuoteLine(lines_[i].text);
    std::size_t last = i;
    while (last + 1 < lines_.size()) {
      const std::size_t next = last + 1;
      const std::u16string_view text = lines_[next].text;
      if (isBlankLine(text)) break;
      if (isQuoteLine(text)) {
        editable = editable && isSimpleQuoteLine(text);
      } else if (startsExplicitBlock(lines_, next)) {
        break;
      } else {
        // A lazy continuation: rendered inside the quote, but rewriting the
        // quote as text would have to mark it.
        editable = false;
      }
      last = next;
    }
    return add(MarkdownBlockKind::blockquote, i, last, editable);
  }

  std::size_t listAt(std::size_t i) {
    bool editable = true;
    std::size_t last = i;
    std::size_t line = i + 1;
    while (line < lines_.size()) {
      const std::u16string_view text = lines_[line].text;
      if (isBlankLine(text)) {
        // Blank lines are crossed only when the next line with text is a list item or is indented
        // by two or more. Otherwise `last` stays put and the gap belongs to no block.
        std::size_t next = line + 1;
        while (next < lines_.size() && isBlankLine(lines_[next].text)) ++next;
        if (next == lines_.size()) break;
        const std::u16string_view after = lines_[next].text;
        if (!isListLine(after) && lineIndentation(after) < 2) break;
        // A loose list: rewriting it as text may tighten it.
        editable = false;
        // The line after the gap is taken together with it. Its own shape need not be tested, as
        // the list is already uneditable.
        last = next;
        line = next + 1;
        continue;
      }
      const bool listLine = isListLine(text);
      const int indentation = lineIndentation(text);
      // An unindented line ends the list only if it starts a block of its own. Plain text directly
      // below an item is taken as its continuation and leaves the list editable.
      if (!listLine && indentation < 2 && startsExplicitBlock(lines_, line)) break;
      // These lines stay in the list but render as a structure inside it, which editing as plain
      // text could break. The fence test gets trimmed text because `openingFence` answers nothing
      // for a line indented like code.
      const bool plain = !isQuoteLine(text) && openingFence(trimUnitsStart(text)).empty() &&
                         !isTableStart(lines_, line) && !isAtxHeadingLine(text) && indentation < 4 &&
                         !isHtmlStart(text) && !isLinkReference(text) && !isThematicBreak(text);
      if (!plain) editable = false;
      last = line;
      ++line;
    }
    return add(MarkdownBlockKind::listBlock, i, last, editable);
  }

  bool underlined(std::size_t i) const { return i + 1 < lines_.size() && isSetextUnderline(lines_[i + 1].text); }

  // The first line from `from` on whose end reaches the offset, else the
  // last line.
  std::size_t lineReaching(std::size_t from, std::size_t offset) const {
    for (std::size_t line = from; line < lines_.size(); ++line) {
      if (lines_[line].end >= offset) return line;
    }
    return lines_.size() - 1;
  }

  std::size_t add(MarkdownBlockKind kind, std::size_t first, std::size_t last, bool editable) {
    MarkdownBlockSpan span;
    // Taken before the span is pushed, so the index equals the span's position in the result.
    span.index = static_cast<int>(spans_.size());
    span.kind = kind;
    span.start = lines_[first].start;
    span.end = lines_[last].end;
    // The text is copied so that a later edit can tell whether the source still holds this block
    // at these offsets.
    span.raw = std::u16string(source_.substr(span.start, span.end - span.start));
    span.editable = editable;
    spans_.push_back(std::move(span));
    return last;
  }

  std::u16string_view source_;
  Lines lines_;
  std::vector<MarkdownBlockSpan> spans_;
};

using Raws = std::vector<std::u16string_view>;

// The result only views the strings inside `spans`, which must stay alive and unchanged while it
// is used.
Raws rawsOf(const std::vector<MarkdownBlockSpan>& spans) {
  Raws raws;
  raws.reserve(spans.size());
  for (const MarkdownBlockSpan& span : spans) raws.push_back(span.raw);
  return raws;
}

// The form two block lists are compared in: raw texts joined with NUL.
std::u16string joined(const Raws& raws) {
  // The separator keeps block borders in the comparison: without it, blocks "ab", "c" and blocks
  // "a", "bc" would both read "abc".
  std::u16string text;
  for (std::size_t i = 0; i < raws.size(); ++i) {
    if (i > 0) text += u'\0';
    text += raws[i];
  }
  return text;
}

// The spans still describe this source, judged by their raw texts in order.
bool seedMatches(std::u16string_view source, const std::vector<MarkdownBlockSpan>& spans) {
  // The scan result is a temporary the raw views point into. It lives until the end of this
  // expression, long enough for `joined` to copy the text; storing the views first would leave
  // them dangling.
  return joined(rawsOf(scanMarkdownBlocks(source))) == joined(rawsOf(spans));
}

// Catches edits that make neighbours merge. Deleting "# h" from "- a\n\n# h\n\n- b" leaves two
// items with only blank lines between them, which scan as one loose list instead of two, so the
// delete is refused.
bool scansBackAs(const std::u16string& edited, const Raws& expected) {
  return joined(rawsOf(scanMarkdownBlocks(edited))) == joined(expected);
}

// Must hold before the source is cut: a start beyond the source makes substr throw, and a start
// after the end would wrap the unsigned length.
bool liesIn(const MarkdownBlockSpan& span, std::u16string_view source) {
  return span.start <= span.end && span.end <= source.size();
}

// Every fence the text opens is closed again, whatever its indentation.
bool hasPairedFences(std::u16string_view text) {
  // Holds the marker of the fence now open, or nothing. Inside a fence, a marker of the other
  // character or a shorter one is content: "```\n~~~\n```" is paired, while "````\n```" is still
  // open at the end.
  std::u16string_view open;
  for (;;) {
    const std::size_t feed = text.find(u'\n');
    const std::u16string_view marker = fenceMarkerOf(trimUnitsStart(text.substr(0, feed)));
    if (!marker.empty()) {
      if (open.empty()) {
        open = marker;
      } else if (marker.front() == open.front() && marker.size() >= open.size()) {
        open = {};
      }
    }
    if (feed == std::u16string_view::npos) return open.empty();
    text.remove_prefix(feed + 1);
  }
}

}  // namespace

std::string toString(MarkdownBlockKind kind) {
  switch (kind) {
    case MarkdownBlockKind::frontMatter: return "frontMatter";
    case MarkdownBlockKind::math: return "math";
    case MarkdownBlockKind::footnoteDef: return "footnoteDef";
    case MarkdownBlockKind::fencedCode: return "fencedCode";
    case MarkdownBlockKind::table: return "table";
    case MarkdownBlockKind::blockquote: return "blockquote";
    case MarkdownBlockKind::listBlock: return "listBlock";
    case MarkdownBlockKind::atxHeading: return "atxHeading";
    case MarkdownBlockKind::paragraph: return "paragraph";
    case MarkdownBlockKind::other: return "other";
  }
  // Reached only by a value that is none of the enumerators.
  return "other";
}

std::vector<MarkdownBlockSpan> scanMarkdownBlocks(std::u16string_view source) { return Scanner(source).scan(); }

MarkdownChunkPlanMode planMarkdownChunkMode(std::u16string_view source) {
  if (footnoteDefinitionPattern().test(source) || linkReferenceDefinitionPattern().test(source)) {
    return MarkdownChunkPlanMode::singleBody;
  }
  return MarkdownChunkPlanMode::tiled;
}

std::optional<std::u16string> replaceMarkdownBlock(std::u16string_view source, const MarkdownBlockSpan& span,
                                                   std::u16string_view newText) {
  if (!span.editable || span.kind == MarkdownBlockKind::table || !liesIn(span, source)) return std::nullopt;
  // Finds a source that has changed at this place since the scan. A change elsewhere that leaves
  // these offsets alone goes through.
  if (source.substr(span.start, span.end - span.start) != span.raw) return std::nullopt;
  // An open fence would swallow the blocks after this one. Nothing else about the new text is
  // checked, so it may become several blocks or, when empty, none; callers need a new scan before
  // they use other spans.
  if (newText == span.raw || !hasPairedFences(newText)) return std::nullopt;
  std::u16string result;
  result.reserve(source.size() - span.raw.size() + newText.size());
  result.append(source.substr(0, span.start)).append(newText).append(source.substr(span.end));
  return result;
}

std::optional<std::u16string> deleteMarkdownBlock(std::u16string_view source,
                                                  const std::vector<MarkdownBlockSpan>& spans, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= spans.size()) return std::nullopt;
  const MarkdownBlockSpan& gone = spans[static_cast<std::size_t>(index)];
  if (!liesIn(gone, source) || !seedMatches(source, spans)) return std::nullopt;
  std::u16string edited;
  edited.reserve(source.size() - (gone.end - gone.start));
  // Only the block's own text goes: "a\n\nb\n\nc" without "b" becomes "a\n\n\n\nc".
  edited.append(source.substr(0, gone.start)).append(source.substr(gone.end));
  Raws expected = rawsOf(spans);
  // The views still point into the caller's spans; only the entry for the deleted block leaves the
  // list.
  expected.erase(expected.begin() + index);
  if (!scansBackAs(edited, expected)) return std::nullopt;
  return edited;
}

std::optional<std::u16string> moveMarkdownBlock(std::u16string_view source,
                                                const std::vector<MarkdownBlockSpan>& spans, int index, int delta) {
  if (delta != 1 && delta != -1) return std::nullopt;
  const int other = index + delta;
  const int count = static_cast<int>(spans.size());
  if (index < 0 || index >= count || other < 0 || other >= count) return std::nullopt;
  // Both directions become the same swap of a lower and an upper block: index 2 with -1 and index
  // 1 with +1 both exchange blocks 1 and 2.
  const std::size_t loIndex = static_cast<std::size_t>(std::min(index, other));
  const MarkdownBlockSpan& lo = spans[loIndex];
  const MarkdownBlockSpan& hi = spans[loIndex + 1];
  // The blocks must also stand in order without overlap, or the length of the gap between them
  // would wrap below zero.
  if (!liesIn(lo, source) || !liesIn(hi, source) || lo.end > hi.start) return std::nullopt;
  if (!seedMatches(source, spans)) return std::nullopt;
  std::u16string edited;
  edited.reserve(source.size());
  // The gap keeps its place while the texts change sides: "a\n\nbb" becomes "bb\n\na".
  edited.append(source.substr(0, lo.start))
      .append(hi.raw)
      .append(source.substr(lo.end, hi.start - lo.end))
      .append(lo.raw)
      .append(source.substr(hi.end));
  Raws expected = rawsOf(spans);
  std::swap(expected[loIndex], expected[loIndex + 1]);
  // In "a\n# h\nb", moving the heading down gives "a\nb\n# h", where "a" and "b" run together into
  // one paragraph. The move is refused rather than merging them.
  if (!scansBackAs(edited, expected)) return std::nullopt;
  return edited;
}

}  // namespace vessa
