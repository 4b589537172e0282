// Throws arbitrary text at the markdown source edits: the editor's
// commands at a few selections, the pipe tables with their cell and
// structure edits, the links with their edit and removal, the task boxes
// and images. An input whose first byte is odd is read as
// UTF-16 code units, so lone surrogates come too; any other as text. Nothing may throw
// and no offset may leave its text; any crash, sanitizer report or broken
// invariant aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/utf16.h"
#include "domain/markdown_editor/markdown_image_edits.h"
#include "domain/markdown_editor/markdown_link_edits.h"
#include "domain/markdown_editor/markdown_pipe_tables.h"
#include "domain/markdown_editor/markdown_source_commands.h"
#include "domain/markdown_editor/markdown_table_edits.h"
#include "domain/markdown_editor/markdown_task_list.h"

namespace {

using namespace vessa;

// Calls std::abort directly, so the check stays active in builds with NDEBUG and the fuzzer keeps
// the input as a crash.
void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Start <= end together with end <= size bounds both offsets. An end equal to the size is allowed:
// it is the caret behind the last unit.
void requireOutcome(const SourceEditOutcome& outcome) {
  require(outcome.selectionStart <= outcome.selectionEnd, "a selection is ordered");
  require(outcome.selectionEnd <= outcome.text.size(), "a selection lies inside its text");
}

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// No command leaves a selection between the halves of a pair it did not
// find split.
void requireWholeSelection(const SourceEditOutcome& outcome) {
  // Must run first: the indexing below relies on both offsets lying inside the text.
  requireOutcome(outcome);
  for (const std::size_t at : {outcome.selectionStart, outcome.selectionEnd}) {
    // At 0 and at the very end there is a unit on one side only, so no pair can be cut, and
    // text[at - 1] or text[at] would be out of range.
    if (at == 0 || at >= outcome.text.size()) continue;
    // Only a high unit directly followed by a low one counts as a pair. For D83D DE00 the offset
    // between the two fails, while lone surrogates pass.
    require(!(isHigh(outcome.text[at - 1]) && isLow(outcome.text[at])), "a selection keeps a pair whole");
  }
}

void commands(std::u16string_view source) {
  // Signed, because the selections below include a negative offset.
  const auto length = static_cast<std::ptrdiff_t>(source.size());
  // A caret at each end, a forward range, a reversed one and one past both ends. For a length of 9
  // these are {0,0}, {9,9}, {3,9}, {9,4} and {-3,14}; for an empty source the first four are all
  // {0,0}. The divided offsets may fall inside a surrogate pair.
  const std::ptrdiff_t selections[][2] = {{0, 0}, {length, length}, {length / 3, length}, {length, length / 2},
                                          {-3, length + 5}};
  for (const auto& selection : selections) {
    const std::ptrdiff_t a = selection[0], b = selection[1];
    // Each command gets the unchanged source and the raw selection, so no result feeds the next
    // and every command has to cope with reversed and outlying offsets itself.
    requireWholeSelection(insertPlainText(source, a, b, u"x\r\ny"));
    requireWholeSelection(insertBlockSnippet(source, a, b, kDividerSnippet));
    // The parity of the length picks the flag, so inputs of both kinds reach both values.
    requireWholeSelection(wrapMath(source, a, b, (length & 1) != 0));
    requireWholeSelection(insertTableSkeleton(source, a, b, 3, 2));
    requireWholeSelection(insertLink(source, a, b));
    for (const InlineMarker marker :
         {InlineMarker::bold, InlineMarker::italic, InlineMarker::strikethrough, InlineMarker::code}) {
      requireWholeSelection(toggleInlineMarker(source, a, b, marker));
    }
    requireWholeSelection(indentLines(source, a, b));
    requireWholeSelection(outdentLines(source, a, b));
    requireWholeSelection(toggleCodeFence(source, a, b));
    for (const LineBlockKind kind :
         {LineBlockKind::bulletList, LineBlockKind::orderedList, LineBlockKind::taskList, LineBlockKind::blockquote}) {
      requireWholeSelection(toggleLineBlock(source, a, b, kind));
    }
    // The length is never negative, so this passes 0 to 7: 15 gives 7 and 16 gives 0. That goes
    // beyond the six heading levels of Markdown.
    requireWholeSelection(setHeadingLevel(source, a, b, static_cast<int>(length % 8)));
  }
}

void tables(std::u16string_view source) {
  // Every edit below starts from the same unchanged source, so the offsets of this one scan stay
  // valid for all of them.
  for (const TableScan& table : findPipeTables(source)) {
    for (const TableCellSpan& cell : table.cells) {
      // Has to come before the substr below, which throws for a start past the size and whose
      // length would wrap around if the end came before the start.
      require(cell.start <= cell.end && cell.end <= source.size(), "a cell lies inside the source");
      // The cell's text is the exact slice of the source, with any escapes still in it.
      require(source.substr(cell.start, cell.end - cell.start) == cell.text, "a cell selects its text");
      (void)replaceTableCell(source, cell, u"x|y");
      (void)unescapeTableCellPipes(cell.text);
    }
    // Runs one step past the rows on both sides: with a rowCount of 2 the indexes are -1, 0, 1 and
    // 2. The results are dropped, since only a crash or an exception counts here.
    for (int i = -1; i <= table.rowCount; ++i) {
      (void)insertTableRow(source, table, i);
      (void)deleteTableRow(source, table, i);
    }
    // The same margin for the columns; the alignment is both set and cleared with nullopt at each
    // index.
    for (int i = -1; i <= table.columnCount; ++i) {
      (void)insertTableColumn(source, table, i);
      (void)deleteTableColumn(source, table, i);
      (void)setTableColumnAlign(source, table, i, ChatTableAlign::center);
      (void)setTableColumnAlign(source, table, i, std::nullopt);
    }
  }
}

void links(std::u16string_view source) {
  for (const MarkdownLinkSpan& span : locateMarkdownLinks(source)) {
    require(span.start <= span.textStart && span.textStart <= span.textEnd && span.textEnd <= span.end &&
                span.end <= source.size(),
            "a link's parts lie in order inside the source");
    // The target is held only to the source's bounds, not to the link's own span.
    require(span.targetStart <= span.targetEnd && span.targetEnd <= source.size(), "a target lies inside the source");
    // The new target and text contain parentheses and brackets, the characters that delimit a
    // Markdown link. Only order and bounds are checked on the result, not whole surrogate pairs.
    requireOutcome(editMarkdownLink(source, span, u"https://e.org/(a)", u"[t]"));
    requireOutcome(removeMarkdownLink(source, span));
  }
}

void tasksAndImages(std::u16string_view source) {
  for (const TaskListEntry& entry : findTaskListItems(source)) {
    // Strictly less, as a box takes up at least one unit; an empty source may therefore have no
    // entries.
    require(entry.offset < source.size(), "a task box lies inside the source");
    (void)toggleTaskListItem(source, entry, !entry.isChecked);
  }
  const std::size_t middle = source.size() / 2;
  // The start is valid but the end lies 7 units past the source, so the edit must bring it back
  // into range.
  requireOutcome(insertMarkdownImageBytes(source, middle, source.size() + 7, "\x89PNG", u"c", u"image/png"));
  // The image text is fixed and usually absent from the source, so the edit must also give a valid
  // outcome when it finds nothing to change.
  requireOutcome(setImageRatio(source, u"![1.00](x)", 0.5));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::u16string source;
  if ((data[0] & 1) != 0) {
    // The first byte is only the switch, and an odd byte at the end is dropped: 6 bytes give 5 / 2
    // = 2 units. A single byte gives an empty source.
    source.assign((size - 1) / 2, u'\0');
    for (std::size_t i = 0; i < source.size(); ++i) {
      // Low byte first: 3D D8 becomes D83D. The highest index read is twice the unit count, which
      // is at most size - 1.
      source[i] = static_cast<char16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
    }
  } else {
    source = toUtf16(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  }
  // There is no try block around these calls: an exception that escapes ends the process, which is
  // how throwing is detected.
  commands(source);
  tables(source);
  links(source);
  tasksAndImages(source);
  return 0;
}
