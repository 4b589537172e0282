/*
 * Cuts markdown source into physical lines and tells what kind of line a text is, by trimming,
 * measuring indentation and matching patterns. The lines are views with offsets into the source
 * they came from, and no helper keeps state between calls. Each pattern is compiled on the first
 * call of its function and then handed out by reference for the rest of the run.
 */
#include "domain/markdown_editor/markdown_source_lines.h"

namespace vessa {

std::vector<SourceLine> sourceLines(std::u16string_view source) {
  std::vector<SourceLine> lines;
  std::size_t position = 0;
  while (position < source.size()) {
    const std::size_t feed = source.find(u'\n', position);
    const std::size_t stop = feed == std::u16string_view::npos ? source.size() : feed;
    std::size_t end = stop;
    if (end > position && source[end - 1] == u'\r') --end;
    lines.push_back({position, end, source.substr(position, end - position)});
    if (feed == std::u16string_view::npos) break;
    position = feed + 1;
  }
  return lines;
}

bool isTrimmedUnit(char16_t unit) {
  return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0 || unit == 0x1680 ||
         (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F || unit == 0x205F ||
         unit == 0x3000 || unit == 0xFEFF;
}

std::u16string_view trimUnitsStart(std::u16string_view text) {
  std::size_t from = 0;
  while (from < text.size() && isTrimmedUnit(text[from])) ++from;
  return text.substr(from);
}

std::u16string_view trimUnitsEnd(std::u16string_view text) {
  std::size_t to = text.size();
  while (to > 0 && isTrimmedUnit(text[to - 1])) --to;
  return text.substr(0, to);
}

std::u16string_view trimUnits(std::u16string_view text) { return trimUnitsEnd(trimUnitsStart(text)); }

bool isBlankLine(std::u16string_view text) { return trimUnitsStart(text).empty(); }

int lineIndentation(std::u16string_view text) {
  int columns = 0;
  for (const char16_t unit : text) {
    if (unit == u' ') {
      ++columns;
    } else if (unit == u'\t') {
      // For a space and then a tab the count goes from 1 to 4, not to 5, so that line already
      // counts as indented code.
      columns += 4 - columns % 4;
    } else {
      break;
    }
  }
  return columns;
}

std::u16string_view fenceMarkerOf(std::u16string_view text) {
  for (const char16_t mark : {u'`', u'~'}) {
    std::size_t run = 0;
    while (run < text.size() && text[run] == mark) ++run;
    // The whole run comes back, four units for "````x", while a mixed start such as "``~~~" gives
    // nothing.
    if (run >= 3) return text.substr(0, run);
  }
  return {};
}

const EcmaRegex& blockquoteLinePattern() {
  static const EcmaRegex compiled("^ {0,3}>");
  return compiled;
}

const EcmaRegex& listLinePattern() {
  // The closing group accepts a bare "-" but not "-a". "- - -" matches here and as a thematic
  // break, so a caller that must tell them apart has to choose which to test first.
  static const EcmaRegex compiled("^ {0,3}(?:(?:\\d{1,9})[.)]|[-*+])(?:[ \\t]+|$)");
  return compiled;
}

const EcmaRegex& atxHeadingLinePattern() {
  static const EcmaRegex compiled("^ {0,3}#{1,6}(?:[ \\t]+|$)");
  return compiled;
}

const EcmaRegex& htmlStartLinePattern() {
  static const EcmaRegex compiled("^ {0,3}<[/!?A-Za-z]");
  return compiled;
}

const EcmaRegex& thematicBreakLinePattern() {
  static const EcmaRegex compiled("^ {0,3}(?:(?:\\*[ \\t]*){3,}|(?:_[ \\t]*){3,}|(?:-[ \\t]*){3,})$");
  return compiled;
}

const EcmaRegex& setextUnderlinePattern() {
  static const EcmaRegex compiled("^ {0,3}(?:=+|-+)[ \\t]*$");
  return compiled;
}

const EcmaRegex& linkReferenceDefinitionPattern() {
  // The lookahead leaves labels that start with "^" to the footnote pattern.
  static const EcmaRegex compiled("^ {0,3}\\[(?!\\^)[^\\]]+\\]:", {.multiLine = true});
  return compiled;
}

const EcmaRegex& footnoteDefinitionPattern() {
  static const EcmaRegex compiled("^ {0,3}\\[\\^[^\\]]+\\]:", {.multiLine = true});
  return compiled;
}

const EcmaRegex& fenceLinePattern() {
  static const EcmaRegex compiled("^ {0,3}(`{3,}|~{3,})(.*)$");
  return compiled;
}

}  // namespace vessa
