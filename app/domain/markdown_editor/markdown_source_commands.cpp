/*
 * Applies formatting commands to a markdown text and returns the whole new text with the range to
 * select. Offsets are normalized before the text is touched, either in the command itself or in
 * the one it hands over to. Inline commands then splice one replacement into the string, while
 * block snippets also add the line breaks they need around them. Commands on whole lines parse the
 * text into lines that remember their own endings, change them by index and join them again, so
 * untouched lines keep their breaks. Their selection is measured after the edit, so it has to be
 * the last step.
 */
#include "domain/markdown_editor/markdown_source_commands.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/text/ecma_regex.h"
#include "core/text/utf16.h"
#include "domain/markdown_editor/markdown_source_lines.h"

namespace vessa {

namespace {

// Inside a surrogate pair or between the two units of a CRLF break, which
// an edit there would tear apart.
bool insideUnit(std::u16string_view text, std::size_t offset) {
  if (offset == 0 || offset >= text.size()) return false;
  return (isHighSurrogate(text[offset - 1]) && isLowSurrogate(text[offset])) ||
         (text[offset - 1] == u'\r' && text[offset] == u'\n');
}

std::size_t clampOffset(std::u16string_view text, std::ptrdiff_t offset) {
  // Negative offsets are caught before the cast, which would turn them into huge values and clamp
  // them to the end instead.
  if (offset <= 0) return 0;
  return std::min(static_cast<std::size_t>(offset), text.size());
}

struct NormalizedSelection {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Clamped, ordered, and widened to whole characters and whole breaks; a
// caret inside one moves before it.
NormalizedSelection normalizeSelection(std::u16string_view text, std::ptrdiff_t a, std::ptrdiff_t b) {
  std::size_t start = clampOffset(text, a), end = clampOffset(text, b);
  if (start > end) std::swap(start, end);
  // Remembered before start moves: a caret between "\r" and "\n" must become a caret before both,
  // while a selection starting there grows to take in the "\r".
  const bool caret = start == end;
  if (insideUnit(text, start)) --start;
  if (caret) {
    end = start;
  } else if (insideUnit(text, end)) {
    ++end;
  }
  return {start, end};
}

std::u16string replaced(std::u16string_view text, NormalizedSelection range, std::u16string_view by) {
  std::u16string out;
  out.reserve(text.size() - (range.end - range.start) + by.size());
  out.append(text.substr(0, range.start)).append(by).append(text.substr(range.end));
  return out;
}

bool isBreakUnit(char16_t unit) { return unit == u'\r' || unit == u'\n'; }

// In the order of the enums.
constexpr std::u16string_view kMarkerTexts[] = {u"**", u"*", u"~~", u"`"};
constexpr std::u16string_view kLineBlockPrefixes[] = {u"- ", u"1. ", u"- [ ] ", u"> "};

std::u16string_view markerText(InlineMarker marker) { return kMarkerTexts[static_cast<std::size_t>(marker)]; }
std::u16string_view prefixOf(LineBlockKind kind) { return kLineBlockPrefixes[static_cast<std::size_t>(kind)]; }

// Owns copies of the parts, so it stays valid after the line it was read from is replaced.
struct LineBlock {
  LineBlockKind kind;
  std::u16string indent;
  std::u16string content;
};

std::optional<LineBlock> lineBlockOf(std::u16string_view line) {
  static const EcmaRegex task("^([ \\t]*)[-+*] \\[[ xX]\\] (.*)$");
  static const EcmaRegex ordered("^([ \\t]*)\\d+[.)] (.*)$");
  static const EcmaRegex bullet("^([ \\t]*)[-+*] (.*)$");
  static const EcmaRegex quote("^([ \\t]*)> (.*)$");
  // The task pattern goes first because "- [ ] a" also matches the bullet pattern, which would
  // leave "[ ] a" as content. The checkbox state is not kept, so a ticked task that changes kind
  // loses its tick.
  const std::pair<const EcmaRegex*, LineBlockKind> patterns[] = {{&task, LineBlockKind::taskList},
                                                                {&ordered, LineBlockKind::orderedList},
                                                                {&bullet, LineBlockKind::bulletList},
                                                                {&quote, LineBlockKind::blockquote}};
  for (const auto& [pattern, kind] : patterns) {
    if (auto match = pattern->search(line)) {
      return LineBlock{kind, std::u16string(*match->group(1)), std::u16string(*match->group(2))};
    }
  }
  return std::nullopt;
}

std::u16string leadingBlanks(std::u16string_view line) {
  std::size_t run = 0;
  while (run < line.size() && (line[run] == u' ' || line[run] == u'\t')) ++run;
  return std::u16string(line.substr(0, run));
}

bool isEcmaSpace(char16_t unit) {
  // Asking the regex engine keeps this set equal to its \s, which covers line breaks and no-break
  // spaces besides blanks and tabs.
  static const EcmaRegex space("\\s");
  const std::u16string_view one(&unit, 1);
  return space.matchAt(one, 0).has_value();
}

std::u16string breaksAs(std::u16string_view snippet, std::u16string_view ending) {
  std::u16string out;
  out.reserve(snippet.size());
  for (std::size_t i = 0; i < snippet.size(); ++i) {
    if (snippet[i] == u'\r') {
      if (i + 1 < snippet.size() && snippet[i + 1] == u'\n') ++i;
      out.append(ending);
    } else if (snippet[i] == u'\n') {
      out.append(ending);
    } else {
      out.push_back(snippet[i]);
    }
  }
  return out;
}

}  // namespace

// Splits at "\r\n", "\r" or "\n" and keeps the break with the line it ends, so joined gives back
// the input exactly, mixed endings included. The last line has no ending: "a\n" parses to "a" and
// an empty line, and an empty text to one empty line.
LineDocument LineDocument::parse(std::u16string_view text) {
  LineDocument document;
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isBreakUnit(text[i])) continue;
    const std::size_t breakLength = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
    document.lines_.push_back({std::u16string(text.substr(from, i - from)), std::u16string(text.substr(i, breakLength))});
    i += breakLength - 1;
    from = i + 1;
  }
  document.lines_.push_back({std::u16string(text.substr(from)), u""});
  return document;
}

std::size_t LineDocument::length() const {
  std::size_t total = 0;
  for (const auto& line : lines_) total += line.text.size() + line.ending.size();
  return total;
}

std::u16string LineDocument::joined() const {
  std::u16string out;
  out.reserve(length());
  for (const auto& line : lines_) out.append(line.text).append(line.ending);
  return out;
}

std::size_t LineDocument::lineStart(std::size_t index) const {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index && i < lines_.size(); ++i) start += lines_[i].text.size() + lines_[i].ending.size();
  return start;
}

std::size_t LineDocument::lineAt(std::size_t offset) const {
  std::size_t end = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    end += lines_[i].text.size() + lines_[i].ending.size();
    if (end > offset) return i;
  }
  return lines_.empty() ? 0 : lines_.size() - 1;
}

SourceLineRange LineDocument::selectedLines(std::size_t a, std::size_t b) const {
  const std::size_t total = length();
  std::size_t lo = std::min(a, total), hi = std::min(b, total);
  if (lo > hi) std::swap(lo, hi);
  const std::size_t first = lineAt(lo);
  return {first, lo == hi ? first : lineAt(hi - 1)};
}

// Selects from the start of the first line to the end of the last line's text, without its break.
// Both indexes must fit the lines as they stand now, so callers adjust them after insertions and
// removals.
SourceEditOutcome LineDocument::outcome(SourceLineRange range) const {
  const std::size_t start = lineStart(range.first);
  std::size_t end = start;
  for (std::size_t i = range.first; i < range.last; ++i) end += lines_[i].text.size() + lines_[i].ending.size();
  end += lines_[range.last].text.size();
  return {joined(), start, end};
}

// The last line has no break of its own and borrows the one above it; "\n" is used when the text
// holds no break at all.
std::u16string LineDocument::preferredEnding(std::size_t index) const {
  if (!lines_[index].ending.empty()) return lines_[index].ending;
  if (index > 0 && !lines_[index - 1].ending.empty()) return lines_[index - 1].ending;
  for (const auto& line : lines_) {
    if (!line.ending.empty()) return line.ending;
  }
  return u"\n";
}

void LineDocument::insertLine(std::size_t index, SourceTextLine line) {
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index), std::move(line));
}

void LineDocument::removeLine(std::size_t index) {
  if (lines_[index].ending.empty() && index > 0) lines_[index - 1].ending.clear();
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
}

SourceEditOutcome insertPlainText(std::u16string_view text, std::ptrdiff_t selectionStart,
                                  std::ptrdiff_t selectionEnd, std::u16string_view insertion) {
  const auto range = normalizeSelection(text, selectionStart, selectionEnd);
  // Nothing to insert leaves the selected text in place instead of deleting it.
  if (insertion.empty()) return {std::u16string(text), range.start, range.end};
  const std::size_t caret = range.start + insertion.size();
  return {replaced(text, range, insertion), caret, caret};
}

SourceEditOutcome insertBlockSnippet(std::u16string_view text, std::ptrdiff_t selectionStart,
                                     std::ptrdiff_t selectionEnd, std::u16string_view snippet) {
  const auto range = normalizeSelection(text, selectionStart, selectionEnd);
  const auto document = LineDocument::parse(text);
  const std::u16string ending = document.preferredEnding(document.selectedLines(range.start, range.start).first);
  const std::u16string body = breaksAs(snippet, ending);
  // A break is added on a side only where the range does not already touch one or the edge of the
  // text. Inserting "X" at offset 1 of "ab" gives "a\nX\nb" and selects 2 to 3, the snippet
  // without the added breaks.
  const bool startsLine = range.start == 0 || isBreakUnit(text[range.start - 1]);
  const bool endsLine = range.end == text.size() || isBreakUnit(text[range.end]);
  std::u16string insertion;
  insertion.append(startsLine ? u"" : ending).append(body).append(endsLine ? u"" : ending);
  const std::size_t start = range.start + (startsLine ? 0 : ending.size());
  return {replaced(text, range, insertion), start, start + body.size()};
}

SourceEditOutcome wrapMath(std::u16string_view text, std::ptrdiff_t selectionStart, std::ptrdiff_t selectionEnd,
                           bool display) {
  const auto range = normalizeSelection(text, selectionStart, selectionEnd);
  const auto inside = text.substr(range.start, range.end - range.start);
  if (display) {
    // These breaks are converted to the text's own ending by insertBlockSnippet, whose selection
    // takes in the delimiters too.
    std::u16string block = u"\\[\n";
    block.append(inside).append(u"\n\\]");
    return insertBlockSnippet(text, static_cast<std::ptrdiff_t>(range.start), static_cast<std::ptrdiff_t>(range.end),
                              block);
  }
  std::u16string wrapped = u"\\(";
  wrapped.append(inside).append(u"\\)");
  return {replaced(text, range, wrapped), range.start + 2, range.start + 2 + inside.size()};
}

SourceEditOutcome insertTableSkeleton(std::u16string_view text, std::ptrdiff_t selectionStart,
                                      std::ptrdiff_t selectionEnd, int columns, int rows) {
  // At least one column and one body row are built, and the header is not counted in `rows`. Two
  // columns and one row give "|  |  |", "| --- | --- |" and "|  |  |".
  columns = std::clamp(columns, 1, 100);
  rows = std::clamp(rows, 1, 100);
  auto row = [&](std::u16string_view cell) {
    std::u16string line = u"| ";
    for (int column = 0; column < columns; ++column) {
      if (column > 0) line.append(u" | ");
      line.append(cell);
    }
    return line.append(u" |");
  };
  const std::u16string header = row(u"");
  std::u16string table = header;
  table.append(u"\n").append(row(u"---"));
  for (int body = 0; body < rows; ++body) table.append(u"\n").append(header);
  return insertBlockSnippet(text, selectionStart, selectionEnd, table);
}

SourceEditOutcome insertLink(std::u16string_view text, std::ptrdiff_t selectionStart, std::ptrdiff_t selectionEnd) {
  const auto range = normalizeSelection(text, selectionStart, selectionEnd);
  if (range.start == range.end) return {replaced(text, range, u"[text](url)"), range.start + 1, range.start + 5};
  std::u16string link = u"[";
  link.append(text.substr(range.start, range.end - range.start)).append(u"](url)");
  // One unit for "[" and two for "](" come before the address: wrapping 0 to 2 of "ab" gives
  // "[ab](url)" with 5 to 8 selected.
  const std::size_t url = range.end + 3;
  return {replaced(text, range, link), url, url + 3};
}

SourceEditOutcome toggleInlineMarker(std::u16string_view text, std::ptrdiff_t selectionStart,
                                     std::ptrdiff_t selectionEnd, InlineMarker marker) {
  const auto range = normalizeSelection(text, selectionStart, selectionEnd);
  std::u16string_view mark = markerText(marker);
  const std::size_t width = mark.size();
  if (range.start == range.end) {
    std::u16string pair(mark);
    pair.append(mark);
    return {replaced(text, range, pair), range.start + width, range.start + width};
  }
  const auto selected = text.substr(range.start, range.end - range.start);
  // The length check stops one run from serving as both marks: "***" is too short for a "**" at
  // each end.
  if (selected.size() >= 2 * width && selected.starts_with(mark) && selected.ends_with(mark)) {
    const auto inside = selected.substr(width, selected.size() - 2 * width);
    return {replaced(text, range, inside), range.start, range.start + inside.size()};
  }
  // The bounds come first, as the subtraction would wrap near the start of the text. With 2 to 3
  // of "**a**" selected, the marks go and the selection moves to 0 to 1.
  if (range.start >= width && range.end + width <= text.size() && text.substr(range.start - width, width) == mark &&
      text.substr(range.end, width) == mark) {
    return {replaced(text, {range.start - width, range.end + width}, selected), range.start - width,
            range.end - width};
  }
  // White space at the ends stays outside the marks, since emphasis does not open before a blank
  // or close after one: " a " becomes " **a** ".
  std::size_t coreStart = 0, coreEnd = selected.size();
  while (coreStart < coreEnd && isEcmaSpace(selected[coreStart])) ++coreStart;
  while (coreEnd > coreStart && isEcmaSpace(selected[coreEnd - 1])) --coreEnd;
  const auto core = selected.substr(coreStart, coreEnd - coreStart);
  std::u16string_view pad;
  if (marker == InlineMarker::code && core.find(u'`') != std::u16string_view::npos) {
    // A single backtick would end the code span at the first backtick inside, so the marks are
    // doubled and padded: "a`b" becomes "`` a`b ``".
    mark = u"``";
    pad = u" ";
  }
  std::u16string wrapped(selected.substr(0, coreStart));
  wrapped.append(mark).append(pad).append(core).append(pad).append(mark).append(selected.substr(coreEnd));
  const std::size_t start = range.start + coreStart + mark.size() + pad.size();
  return {replaced(text, range, wrapped), start, start + core.size()};
}

namespace {

// Runs `change` over each selected line's text and selects the lines.
template <class Change>
SourceEditOutcome changeSelectedLines(std::u16string_view text, std::ptrdiff_t selectionStart,
                                      std::ptrdiff_t selectionEnd, Change&& change) {
  const auto range = normalizeSelection(text, selectionStart, selectionEnd);
  auto document = LineDocument::parse(text);
  const auto lines = document.selectedLines(range.start, range.end);
  for (std::size_t index = lines.first; index <= lines.last; ++index) {
    // The callable sees a view of the stored text and hands back a new string, or nothing to keep
    // the line. The number of lines does not change, so the range stays valid for outcome.
    if (auto changed = change(std::u16string_view(document.lines()[index].text))) {
      document.setText(index, std::move(*changed));
    }
  }
  return document.outcome(lines);
}

}  // namespace

SourceEditOutcome indentLines(std::u16string_view text, std::ptrdiff_t selectionStart, std::ptrdiff_t selectionEnd) {
  return changeSelectedLines(text, selectionStart, selectionEnd, [](std::u16string_view line) {
    return std::optional<std::u16string>(std::u16string(u"  ").append(line));
  });
}

SourceEditOutcome outdentLines(std::u16string_view text, std::ptrdiff_t selectionStart, std::ptrdiff_t selectionEnd) {
  return changeSelectedLines(text, selectionStart, selectionEnd,
                             [](std::u16string_view line) -> std::optional<std::u16string> {
                               std::size_t drop = 0;
                               // One tab or up to two spaces go; a line with no such indent is
                               // left as it is.
                               if (line.starts_with(u'\t')) {
                                 drop = 1;
                               } else if (line.starts_with(u"  ")) {
                                 drop = 2;
                               } else if (line.starts_with(u' ')) {
                                 drop = 1;
                               }
                               if (drop == 0) return std::nullopt;
                               return std::u16string(line.substr(drop));
                             });
}

SourceEditOutcome toggleCodeFence(std::u16string_view text, std::ptrdiff_t selectionStart,
                                  std::ptrdiff_t selectionEnd) {
  const auto range = normalizeSelection(text, selectionStart, selectionEnd);
  auto document = LineDocument::parse(text);
  const auto [first, last] = document.selectedLines(range.start, range.end);
  const auto& lines = document.lines();
  auto isBacktickFence = [](std::u16string_view line) {
    return line.size() >= 3 && line.find_first_not_of(u'`') == std::u16string_view::npos;
  };
  // Toggling off needs the same line of three or more backticks directly above and below; a fence
  // with an info string such as "```cpp" does not match.
  if (first > 0 && last + 1 < lines.size() && lines[first - 1].text == lines[last + 1].text &&
      isBacktickFence(lines[first - 1].text)) {
    // The lower fence goes first so that the index of the upper one still holds. The selected
    // lines then move up by one, hence first - 1 and last - 1.
    document.removeLine(last + 1);
    document.removeLine(first - 1);
    return document.outcome({first - 1, last - 1});
  }
  std::size_t longest = 0;
  for (std::size_t index = first; index <= last; ++index) {
    std::size_t run = 0;
    for (const char16_t unit : lines[index].text) {
      run = unit == u'`' ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  // The fence must be longer than the longest backtick run inside, or that run could close it:
  // content with "```" gets four backticks.
  const std::u16string fence(longest < 3 ? 3 : longest + 1, u'`');
  const std::u16string ending = document.preferredEnding(first);
  // Copied before setEnding overwrites it. The closing fence takes over this ending, so a text
  // without a final break still has none, and the last selected line gets a break ahead of the
  // fence.
  const std::u16string lastEnding = lines[last].ending;
  document.setEnding(last, ending);
  document.insertLine(last + 1, {fence, lastEnding});
  document.insertLine(first, {fence, ending});
  return document.outcome({first + 1, last + 1});
}

SourceEditOutcome toggleLineBlock(std::u16string_view text, std::ptrdiff_t selectionStart,
                                  std::ptrdiff_t selectionEnd, LineBlockKind kind) {
  const auto range = normalizeSelection(text, selectionStart, selectionEnd);
  auto document = LineDocument::parse(text);
  const auto selected = document.selectedLines(range.start, range.end);
  // The view points into the stored line, so parts needed later are copied before setText replaces
  // it.
  auto lineText = [&](std::size_t index) { return std::u16string_view(document.lines()[index].text); };

  bool anyLine = false, allOfKind = true;
  for (std::size_t index = selected.first; index <= selected.last; ++index) {
    // Blank lines have no vote in whether the kind is switched on or off, and a selection of
    // nothing else comes back unchanged.
    if (isBlankLine(lineText(index))) continue;
    anyLine = true;
    const auto block = lineBlockOf(lineText(index));
    if (!block || block->kind != kind) allOfKind = false;
  }
  if (!anyLine) return document.outcome(selected);

  for (std::size_t index = selected.first; index <= selected.last; ++index) {
    if (isBlankLine(lineText(index))) continue;
    auto block = lineBlockOf(lineText(index));
    if (allOfKind) {
      document.setText(index, block->indent + block->content);
      continue;
    }
    if (block && block->kind == kind) continue;
    // A list marker is replaced, while a quote is kept as content: turning "1. a" into a bullet
    // gives "- a", but "> a" gives "- > a".
    const bool listItem = block && block->kind != LineBlockKind::blockquote;
    std::u16string indent = listItem ? block->indent : leadingBlanks(lineText(index));
    std::u16string content = listItem ? block->content : std::u16string(lineText(index).substr(indent.size()));
    document.setText(index, indent.append(prefixOf(kind)).append(content));
  }

  // New items were written as "1. ", so the runs they belong to are numbered again from 1. A run
  // is made of adjacent ordered lines with the same indent and may reach beyond the selection:
  // toggling "b" between "1. a" and "2. c" makes "c" number 3.
  if (!allOfKind && kind == LineBlockKind::orderedList) {
    auto orderedAt = [&](std::size_t index) {
      auto block = lineBlockOf(lineText(index));
      return block && block->kind == LineBlockKind::orderedList ? block : std::nullopt;
    };
    std::size_t renumberedUpTo = selected.first;  // lines before it belong to a run already renewed
    for (std::size_t index = selected.first; index <= selected.last; ++index) {
      if (index < renumberedUpTo) continue;
      const auto item = orderedAt(index);
      if (!item) continue;
      std::size_t runStart = index, runEnd = index;
      while (runStart > 0) {
        const auto before = orderedAt(runStart - 1);
        if (!before || before->indent != item->indent) break;
        --runStart;
      }
      while (runEnd + 1 < document.lines().size()) {
        const auto after = orderedAt(runEnd + 1);
        if (!after || after->indent != item->indent) break;
        ++runEnd;
      }
      for (std::size_t line = runStart; line <= runEnd; ++line) {
        const auto entry = orderedAt(line);
        std::u16string numbered = entry->indent;
        for (const char digit : std::to_string(line - runStart + 1)) numbered.push_back(static_cast<char16_t>(digit));
        // A marker written as "2)" comes out as "2.", as the pattern accepts both.
        document.setText(line, numbered.append(u". ").append(entry->content));
      }
      renumberedUpTo = runEnd + 1;
    }
  }
  return document.outcome(selected);
}

SourceEditOutcome setHeadingLevel(std::u16string_view text, std::ptrdiff_t selectionStart,
                                  std::ptrdiff_t selectionEnd, int level) {
  static const EcmaRegex heading("^(#{1,6}) (.*)$");
  level = std::clamp(level, 0, 6);
  const auto range = normalizeSelection(text, selectionStart, selectionEnd);
  auto document = LineDocument::parse(text);
  const auto selected = document.selectedLines(range.start, range.end);
  bool anyLine = false, allAtLevel = true;
  for (std::size_t index = selected.first; index <= selected.last; ++index) {
    const std::u16string_view line = document.lines()[index].text;
    if (isBlankLine(line)) continue;
    anyLine = true;
    const auto match = heading.search(line);
    const bool atLevel = level == 0 ? !match : match && match->group(1)->size() == static_cast<std::size_t>(level);
    if (!atLevel) allAtLevel = false;
  }
  // If every non-blank line already has the level, the command takes it away; otherwise existing
  // marks are replaced, not stacked: "# a" at level 2 becomes "## a".
  const bool clear = (anyLine && allAtLevel) || level == 0;
  for (std::size_t index = selected.first; index <= selected.last; ++index) {
    const std::u16string_view line = document.lines()[index].text;
    if (isBlankLine(line)) continue;
    const auto match = heading.search(line);
    // Copied out before setText, because `line` views the text being replaced.
    std::u16string content(match ? *match->group(2) : line);
    document.setText(index, clear ? std::move(content) : std::u16string(static_cast<std::size_t>(level), u'#')
                                                             .append(u" ")
                                                             .append(content));
  }
  return document.outcome(selected);
}

}  // namespace vessa
