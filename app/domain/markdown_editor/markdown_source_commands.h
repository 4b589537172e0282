#pragma once

// The editor's toolbar, insert and dictation commands: pure functions of
// the text and the selection that give back the new text and the selection
// to show. Offsets count UTF-16 code units and come in either order; those
// outside the text are clamped, and one that falls inside a surrogate pair
// or a CRLF break moves out of it (a start before it, an end after it), so
// no command splits a character or a break. No command fails: with nothing to do the text comes
// back unchanged.
//
// Line commands see CR, LF and CRLF each end a line, leave every line break
// they do not create where it stands, and write new breaks in the
// document's own ending; afterwards the touched lines are selected whole.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "domain/markdown_editor/source_edit_outcome.h"

namespace vessa {

// bold "**", italic "*", strikethrough "~~", code "`".
enum class InlineMarker { bold, italic, strikethrough, code };

// The prefix each writes: "- ", "1. ", "- [ ] ", "> ".
enum class LineBlockKind { bulletList, orderedList, taskList, blockquote };

// One line of a text and the break that ends it: "\r\n", "\n", "\r", or ""
// for the last line.
struct SourceTextLine {
  std::u16string text;
  std::u16string ending;

  bool operator==(const SourceTextLine&) const = default;
};

struct SourceLineRange {
  std::size_t first = 0;
  std::size_t last = 0;  // inclusive

  bool operator==(const SourceLineRange&) const = default;
};

// A text as its lines; joining every line's text and ending gives the text
// back exactly.
class LineDocument {
 public:
  static LineDocument parse(std::u16string_view text);

  const std::vector<SourceTextLine>& lines() const { return lines_; }
  std::size_t length() const;
  std::u16string joined() const;
  std::size_t lineStart(std::size_t index) const;
  // The line an offset falls in; a break belongs to the line it ends, and
  // an offset at or past the end gives the last line.
  std::size_t lineAt(std::size_t offset) const;
  // A caret takes its own line; a selection ending at a line's start does
  // not take that line.
  SourceLineRange selectedLines(std::size_t a, std::size_t b) const;
  // The joined text with the range selected from the start of `first` to
  // the end of `last`'s text.
  SourceEditOutcome outcome(SourceLineRange range) const;
  // The line's own ending, else the previous line's, else the document's
  // first, else "\n".
  std::u16string preferredEnding(std::size_t index) const;

  void setText(std::size_t index, std::u16string text) { lines_[index].text = std::move(text); }
  void setEnding(std::size_t index, std::u16string ending) { lines_[index].ending = std::move(ending); }
  void insertLine(std::size_t index, SourceTextLine line);
  // Removing the last line takes the break off the line before it, so the
  // text does not end with a dangling break.
  void removeLine(std::size_t index);

 private:
  std::vector<SourceTextLine> lines_;
};

// Dictation and plain inserts: the selection becomes `insertion` with the
// caret after it; an empty insertion changes nothing.
SourceEditOutcome insertPlainText(std::u16string_view text, std::ptrdiff_t selectionStart,
                                  std::ptrdiff_t selectionEnd, std::u16string_view insertion);
// The snippet on lines of its own in place of the selection, its breaks in
// the document's ending, and selected.
SourceEditOutcome insertBlockSnippet(std::u16string_view text, std::ptrdiff_t selectionStart,
                                     std::ptrdiff_t selectionEnd, std::u16string_view snippet);
// "\[" … "\]" as a block when `display`, else "\(" … "\)" inline with the
// inside selected.
SourceEditOutcome wrapMath(std::u16string_view text, std::ptrdiff_t selectionStart, std::ptrdiff_t selectionEnd,
                           bool display);
// An empty pipe table of 1..100 columns and 1..100 body rows, selected.
SourceEditOutcome insertTableSkeleton(std::u16string_view text, std::ptrdiff_t selectionStart,
                                      std::ptrdiff_t selectionEnd, int columns, int rows);
// "[text](url)" with "text" selected, or the selection as the link text
// with "url" selected.
SourceEditOutcome insertLink(std::u16string_view text, std::ptrdiff_t selectionStart, std::ptrdiff_t selectionEnd);
SourceEditOutcome toggleInlineMarker(std::u16string_view text, std::ptrdiff_t selectionStart,
                                     std::ptrdiff_t selectionEnd, InlineMarker marker);
SourceEditOutcome indentLines(std::u16string_view text, std::ptrdiff_t selectionStart, std::ptrdiff_t selectionEnd);
SourceEditOutcome outdentLines(std::u16string_view text, std::ptrdiff_t selectionStart, std::ptrdiff_t selectionEnd);
// Wraps the selected lines in a backtick fence longer than any run inside
// them, or takes away the fence lines just around them.
SourceEditOutcome toggleCodeFence(std::u16string_view text, std::ptrdiff_t selectionStart,
                                  std::ptrdiff_t selectionEnd);
// Makes the selected non-blank lines items of `kind`, or takes the marker
// away when all of them already are; ordered runs are numbered afresh.
SourceEditOutcome toggleLineBlock(std::u16string_view text, std::ptrdiff_t selectionStart,
                                  std::ptrdiff_t selectionEnd, LineBlockKind kind);
// Level 1..6 (clamped; 0 clears), and the same level again clears it.
SourceEditOutcome setHeadingLevel(std::u16string_view text, std::ptrdiff_t selectionStart,
                                  std::ptrdiff_t selectionEnd, int level);

// The snippets the insert sheet's divider and raw HTML block write.
inline constexpr std::u16string_view kDividerSnippet = u"---";
inline constexpr std::u16string_view kRawHtmlSnippet = u"<div>\n\n</div>";

}  // namespace vessa
