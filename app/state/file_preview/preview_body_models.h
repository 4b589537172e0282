#pragma once

// What the table body and the HTML/SVG body of a file preview show, without
// drawing it: the table's header and padded rows, and which of the document,
// the capped text, the failure or the load progress a markup file shows.

#include <cstddef>
#include <string>
#include <vector>

#include "domain/file_preview/delimited_table_preview.h"
#include "domain/file_preview/progressive_preview.h"
#include "state/markdown/markdown_text_style.h"

namespace vessa {

class AppLocalizations;

struct TablePreviewLayout {
  // One label per column; a header cell that is missing or empty reads
  // "Column N".
  std::vector<std::string> header;
  // The rows after the header, each padded with empty cells to the header's
  // width.
  std::vector<std::vector<std::string>> rows;
  // Rows or columns were left out: the banner says so.
  bool cut = false;
  // Nothing to show: the empty-table card stands in.
  bool empty = false;
  // Scrolling near the end asks for more of the file; off once rows were
  // cut, since more bytes would add nothing.
  bool gate = true;

  std::size_t columnCount() const { return header.size(); }
  bool operator==(const TablePreviewLayout&) const = default;
};

TablePreviewLayout tablePreviewLayout(const DelimitedTablePreview& table, const AppLocalizations& texts);

enum class MarkupBodyState {
  // The whole document is held: it is shown.
  html,
  // Loading stopped at the byte cap: the text so far under a banner.
  capped,
  // The full load failed: the error with a retry.
  failed,
  // The rest of the file is on its way.
  loading,
};

MarkupBodyState markupBodyState(const ProgressivePreview& value);

// A markup file is only shown whole, so a partial one asks for the rest,
// unless that already stopped (capped, failed) or is running.
bool markupShouldLoadFully(const ProgressivePreview& value);

// "Loading 50 % (1 MB of 2 MB)": the share of the detected size held, in
// the locale's percent format.
std::string markupLoadingLabel(const ProgressivePreview& value, const AppLocalizations& texts);

// The code font at 13 px with a line height of 1.45, in `color`.
MarkdownTextStyle codePreviewTextStyle(Argb color);

}  // namespace vessa
