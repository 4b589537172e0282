#pragma once

// How wide a table card's columns are, and what its cells show: each cell is
// inline markdown, measured on one line and by its widest word.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "state/markdown/markdown_inline_spans.h"
#include "state/markdown/markdown_render_document.h"
#include "theme/app_theme.h"

namespace vessa {

// A cell's text parsed as inline markdown into spans in `options.baseStyle`;
// empty or unparsable text is one plain span of the trimmed text.
MarkdownInlineSpans chatTableCellContent(std::string_view text, const MarkdownInlineOptions& options);

// A copy plain text layout can measure: math stands in as its TeX, any
// other box as "MMMM", both in the code font.
MarkdownRichText measurableCopyOf(const MarkdownRichText& span);

// The width of a rich text laid out on one line.
using ChatTableLineWidth = std::function<double(const MarkdownRichText& text)>;
// Measures with Pango on a scratch surface of its own.
ChatTableLineWidth pangoChatTableLineWidth();

// A medium label for headers, a small body text for cells.
MarkdownTextStyle chatTableHeaderTextStyle(const AppTheme& theme);
MarkdownTextStyle chatTableBodyTextStyle(const AppTheme& theme);

struct ChatTableLayoutMetrics {
  double viewportWidth = 0;
  // One fixed width per column, each 96 to 250.
  std::vector<double> columnWidths;
  // The column widths and the 2 of the outer border.
  double tableWidth = 0;
  bool operator==(const ChatTableLayoutMetrics&) const = default;
};

// The widest whitespace-separated piece of `text` on one line; 0 when blank.
double chatTableWrappedTextWidth(std::string_view text, const MarkdownTextStyle& style,
                                 const ChatTableLineWidth& lineWidth);

// A column from its header and the column's cells among the first 20 body
// rows: the header's widest word (at least 72) and its line (at least 96),
// raised by cells up to 180 and 234, all plus the 16 of the insets, then
// clamped to between 96 and 250.
double chatTableColumnPreferredWidth(const MarkdownInlineSpans& header, const std::vector<const MarkdownInlineSpans*>& cells,
                                     const MarkdownTextStyle& headerStyle, const MarkdownTextStyle& bodyStyle,
                                     const ChatTableLineWidth& lineWidth);

// `bodyRows` are the spans of the first 20 body rows, whatever is shown, so
// showing all rows keeps the widths. No width: unbounded, 720.
ChatTableLayoutMetrics chatTableLayoutMetrics(const std::vector<MarkdownInlineSpans>& headers,
                                              const std::vector<std::vector<MarkdownInlineSpans>>& bodyRows,
                                              std::optional<double> availableWidth, const MarkdownTextStyle& headerStyle,
                                              const MarkdownTextStyle& bodyStyle, const ChatTableLineWidth& lineWidth);

}  // namespace vessa
