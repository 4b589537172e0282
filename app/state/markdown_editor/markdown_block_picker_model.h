#pragma once

// What the block picker lists: the editable blocks of a source, narrowed by
// a filter, with the moves each one allows. The view draws the rows and
// hands the user's choice back by block index.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "domain/markdown_editor/markdown_block_scan.h"

namespace vessa {

// The first line of the text that is not blank, trimmed; empty when every
// line is blank. Lines are split at line feeds only.
std::u16string markdownBlockPreview(std::u16string_view raw);

// A fixed English name per kind: "Paragraph", "Heading", "List", ...
std::string markdownBlockKindLabel(MarkdownBlockKind kind);

struct MarkdownBlockPickerRow {
  // The block's index in the scan, which every choice hands back.
  int blockIndex = 0;
  // The index plus one, as the user counts blocks.
  std::string number;
  std::string kindLabel;
  // UTF-8, for the view.
  std::string preview;
  // Judged on every editable block of the document, not on the filtered
  // rows: the first cannot move up, the last cannot move down.
  bool canMoveUp = false;
  bool canMoveDown = false;

  bool operator==(const MarkdownBlockPickerRow&) const = default;
};

class MarkdownBlockPickerModel {
 public:
  // Keeps only the editable blocks; the list is fixed from here, as the
  // caller's source is until the picker closes.
  explicit MarkdownBlockPickerModel(const std::vector<MarkdownBlockSpan>& blocks);

  // Trimmed and lower-cased; a block stays when its lower-cased text holds
  // the filter or its number equals the filter exactly.
  void setFilter(std::string_view text);
  const std::vector<MarkdownBlockPickerRow>& rows() const { return rows_; }
  // No row to show, so the view shows "No editable blocks".
  bool empty() const { return rows_.empty(); }

 private:
  struct Entry {
    MarkdownBlockPickerRow row;
    std::string loweredText;
  };
  std::vector<Entry> entries_;
  std::vector<MarkdownBlockPickerRow> rows_;
};

}  // namespace vessa
