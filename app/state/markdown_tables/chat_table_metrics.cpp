/*
 * Turns the raw text of table cells into inline markdown spans and settles one fixed width for
 * each column. Widths come from a measuring callback, so the width rules themselves make no Pango
 * calls; pangoChatTableLineWidth makes a callback that does. For each header,
 * chatTableLayoutMetrics gathers the cells below it, and chatTableColumnPreferredWidth weighs
 * their widest words against their whole lines. Boxes in a cell are swapped for text by
 * measurableCopyOf before its line is measured.
 */
#include "state/markdown_tables/chat_table_metrics.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <exception>

#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "domain/markdown/markdown_parser.h"
#include "state/kit/kit_paint.h"
#include "state/markdown/markdown_body_layout.h"
#include "state/markdown/markdown_link_style.h"

namespace vessa {

namespace {

// Added after the caps of 180 and 234 on a body cell's text, so such a cell asks for at most 196
// by its widest word and 250 by its line.
constexpr double cellInsets = 16;

MarkdownInlineSpans plainSpans(std::string_view text, const MarkdownTextStyle& style) {
  MarkdownInlineSpans spans;
  spans.span.text = std::string(text);
  spans.span.base = style;
  return spans;
}

MarkdownTextStyle tableTextStyle(const AppTheme& theme, int weight) {
  MarkdownTextStyle style;
  style.family = theme.fontFamily;
  style.familyFallback = AppTheme::fontFamilyFallback();
  style.size = 12;
  style.weight = weight;
  style.lineHeight = 16.0 / 12.0;
  style.color = theme.colorScheme.onSurface;
  return style;
}

// ASCII only: the bytes of a multi-byte UTF-8 character are all 0x80 or above, so a no-break space
// between two words keeps them in one piece.
bool isSplitSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

MarkdownInlineSpans chatTableCellContent(std::string_view text, const MarkdownInlineOptions& options) {
  const std::string_view trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) return plainSpans("", options.baseStyle);
  try {
    const auto blocks = parseMarkdown(trimmed, chatMarkdownExtensionSet());
    // Inline markdown only: text that parses as any other block (a heading,
    // a list item) is shown as written.
    if (blocks.size() != 1 || !blocks.front().isElement() || blocks.front().tag != "p") {
      return plainSpans(trimmed, options.baseStyle);
    }
    return buildMarkdownInlineSpans(blocks.front().children, options);
  } catch (...) {
    logFailure("markdown", "table cell parse", std::current_exception());
    return plainSpans(trimmed, options.baseStyle);
  }
}

MarkdownRichText measurableCopyOf(const MarkdownRichText& span) {
  const bool hasBox = std::any_of(span.runs.begin(), span.runs.end(), [](const auto& run) { return run.box; });
  if (!hasBox) return span;
  MarkdownRichText copy = span;
  copy.text.clear();
  copy.runs.clear();
  // The end of the source text copied so far. Runs must be in order and must not overlap: one that
  // starts before `from` would make the unsigned length wrap round and copy the whole rest of the
  // text.
  std::size_t from = 0;
  for (const auto& run : span.runs) {
    copy.text += span.text.substr(from, run.start - from);
    MarkdownTextRun placed = run;
    // The text put in for a box can differ in length from the bytes it replaces, so offsets are
    // counted anew: a box at 2 to 5 shown as MMMM becomes 2 to 6, and whatever follows moves on by
    // one.
    placed.start = copy.text.size();
    if (run.box) {
      // Math measures as its TeX; a box with no text of its own as four
      // wide characters.
      const std::string stands = run.box->plainText();
      copy.text += stands.empty() ? std::string("MMMM") : stands;
      placed.box.reset();
      placed.style = markdownMathFallbackStyle(run.style);
    } else {
      copy.text += span.text.substr(run.start, run.end - run.start);
    }
    placed.end = copy.text.size();
    copy.runs.push_back(std::move(placed));
    from = run.end;
  }
  copy.text += span.text.substr(from);
  // Marks add no width.
  copy.anchors.clear();
  return copy;
}

ChatTableLineWidth pangoChatTableLineWidth() {
  // std::function copies its callable; the shared pointer lets all copies use one scratch context,
  // which lives as long as the last of them.
  auto scratch = std::make_shared<ScratchContext>();
  return [scratch](const MarkdownRichText& text) {
    PangoRectangle logical;
    pango_layout_get_extents(newMarkdownRichTextLayout(scratch->cr, text).get(), nullptr, &logical);
    return static_cast<double>(logical.x + logical.width) / PANGO_SCALE;
  };
}

MarkdownTextStyle chatTableHeaderTextStyle(const AppTheme& theme) { return tableTextStyle(theme, 500); }

MarkdownTextStyle chatTableBodyTextStyle(const AppTheme& theme) { return tableTextStyle(theme, 400); }

double chatTableWrappedTextWidth(std::string_view text, const MarkdownTextStyle& style,
                                 const ChatTableLineWidth& lineWidth) {
  const std::string_view trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) return 0;
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Goes one step past the end, so that the last piece is closed although no space follows it.
  for (std::size_t i = 0; i <= trimmed.size(); ++i) {
    if (i < trimmed.size() && !isSplitSpace(trimmed[i])) continue;
    const std::string_view piece = trimWhiteSpace(trimmed.substr(start, i - start));
    if (!piece.empty()) pieces.push_back(piece);
    start = i + 1;
  }
  if (pieces.empty()) pieces.push_back(trimmed);
  double widest = 0;
  for (auto piece : pieces) {
    MarkdownRichText rich;
    // Measured in the base style alone: the styles of single runs count in the line width, not in
    // the widest word.
    rich.text = std::string(piece);
    rich.base = style;
    widest = std::max(widest, lineWidth(rich));
  }
  return widest;
}

double chatTableColumnPreferredWidth(const MarkdownInlineSpans& header, const std::vector<const MarkdownInlineSpans*>& cells,
                                     const MarkdownTextStyle& headerStyle, const MarkdownTextStyle& bodyStyle,
                                     const ChatTableLineWidth& lineWidth) {
  double minimum = std::max(72.0, chatTableWrappedTextWidth(header.plainText(), headerStyle, lineWidth) + cellInsets);
  double preferred = std::max(96.0, lineWidth(measurableCopyOf(header.span)) + cellInsets);
  for (const auto* cell : cells) {
    if (isBlank(cell->plainText())) continue;
    minimum = std::max(minimum, std::min(180.0, chatTableWrappedTextWidth(cell->plainText(), bodyStyle, lineWidth)) +
                                    cellInsets);
    preferred = std::max(preferred, std::min(234.0, lineWidth(measurableCopyOf(cell->span))) + cellInsets);
  }
  // Lies between 96 and 180, so it stays below the upper limit of 250, as std::clamp requires.
  // With a widest word of 120 and a line of 300 in a body cell, the floor is 136 and the column
  // gets 250.
  const double floor = std::max(96.0, std::clamp(minimum, 72.0, 180.0));
  return std::clamp(preferred, floor, 250.0);
}

ChatTableLayoutMetrics chatTableLayoutMetrics(const std::vector<MarkdownInlineSpans>& headers,
                                              const std::vector<std::vector<MarkdownInlineSpans>>& bodyRows,
                                              std::optional<double> availableWidth, const MarkdownTextStyle& headerStyle,
                                              const MarkdownTextStyle& bodyStyle, const ChatTableLineWidth& lineWidth) {
  ChatTableLayoutMetrics metrics;
  metrics.viewportWidth = availableWidth.value_or(720);
  metrics.tableWidth = 2;
  for (std::size_t column = 0; column < headers.size(); ++column) {
    std::vector<const MarkdownInlineSpans*> cells;
    for (const auto& row : bodyRows) {
      // Rows may be ragged: a short row adds nothing to the columns it lacks, and cells beyond the
      // last header are ignored.
      if (column < row.size()) cells.push_back(&row[column]);
    }
    const double width = chatTableColumnPreferredWidth(headers[column], cells, headerStyle, bodyStyle, lineWidth);
    metrics.columnWidths.push_back(width);
    metrics.tableWidth += width;
  }
  return metrics;
}

}  // namespace vessa
