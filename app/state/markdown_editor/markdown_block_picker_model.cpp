/*
 * Turns the scanned blocks of a source into picker rows once, then filters by copying the rows
 * that match. A lower-cased copy of the block's whole text is kept beside its row, so a filter
 * searches all of it although the row shows one line. Filtering starts again from the full list,
 * so a shorter filter brings rows back.
 */
#include "state/markdown_editor/markdown_block_picker_model.h"

#include "core/text/utf16.h"
#include "core/text/utf8.h"
#include "domain/markdown_editor/markdown_source_lines.h"

namespace vessa {

std::u16string markdownBlockPreview(std::u16string_view raw) {
  for (;;) {
    const std::size_t feed = raw.find(u'\n');
    const std::u16string_view line = trimUnits(raw.substr(0, feed));
    if (!line.empty()) return std::u16string(line);
    // Without a feed, substr above took the whole rest, so that was the last line.
    if (feed == std::u16string_view::npos) return {};
    raw.remove_prefix(feed + 1);
  }
}

std::string markdownBlockKindLabel(MarkdownBlockKind kind) {
  switch (kind) {
    case MarkdownBlockKind::paragraph: return "Paragraph";
    case MarkdownBlockKind::atxHeading: return "Heading";
    case MarkdownBlockKind::listBlock: return "List";
    case MarkdownBlockKind::blockquote: return "Quote";
    case MarkdownBlockKind::fencedCode: return "Code block";
    case MarkdownBlockKind::table: return "Table";
    case MarkdownBlockKind::math: return "Math";
    case MarkdownBlockKind::frontMatter: return "Front matter";
    case MarkdownBlockKind::footnoteDef: return "Footnote";
    case MarkdownBlockKind::other: break;
  }
  return "Block";
}

MarkdownBlockPickerModel::MarkdownBlockPickerModel(const std::vector<MarkdownBlockSpan>& blocks) {
  for (const MarkdownBlockSpan& block : blocks) {
    if (!block.editable) continue;
    Entry entry;
    entry.row.blockIndex = block.index;
    entry.row.number = std::to_string(block.index + 1);
    entry.row.kindLabel = markdownBlockKindLabel(block.kind);
    entry.row.preview = fromUtf16(markdownBlockPreview(block.raw));
    entry.loweredText = lowerCaseText(fromUtf16(block.raw));
    entries_.push_back(std::move(entry));
  }
  // A second pass, because which entry is last is known only after the blocks that cannot be
  // edited have been left out.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    entries_[i].row.canMoveUp = i > 0;
    entries_[i].row.canMoveDown = i + 1 < entries_.size();
  }
  setFilter({});
}

void MarkdownBlockPickerModel::setFilter(std::string_view text) {
  const std::string filter = lowerCaseText(fromUtf16(trimUnits(toUtf16(text))));
  rows_.clear();
  for (const Entry& entry : entries_) {
    // The filter "1" finds block 1 by its number, but block 12 only if its text holds a "1".
    if (filter.empty() || entry.loweredText.find(filter) != std::string::npos || entry.row.number == filter) {
      rows_.push_back(entry.row);
    }
  }
}

}  // namespace vessa
