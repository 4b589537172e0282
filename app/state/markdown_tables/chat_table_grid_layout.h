#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/markdown/table_segmentation.h"
#include "state/kit/kit_paint.h"
#include "state/markdown_tables/chat_table_card_model.h"
#include "state/markdown_tables/chat_table_metrics.h"

namespace vessa {

struct ChatTableGridStyle {
  MarkdownTextStyle headerStyle;
  MarkdownTextStyle bodyStyle;
  Argb borderColor = 0;
  Argb headerTint = 0;
  double cornerRadius = 8;
};

// The card's grid `metrics.tableWidth` wide: a header row, then body rows
// asked for only when they come near the part on screen, so a table of
// thousands of rows lays out a screenful. Rows not laid out yet count as one
// line high. Coordinates are the grid's, its top left corner at the origin.
class ChatTableGridLayout {
 public:
  struct Row {
    std::vector<MarkdownRichText> cells;
    // Lines shown per cell before the ellipsis.
    int lineLimit = chatTableCellLines;
  };

  ChatTableGridLayout(ChatTableLayoutMetrics metrics, std::vector<std::optional<ChatTableAlign>> alignments,
                      std::vector<MarkdownRichText> headers, int bodyRows, std::function<Row(int bodyRow)> rowAt,
                      ChatTableGridStyle style);
  ~ChatTableGridLayout();
  ChatTableGridLayout(const ChatTableGridLayout&) = delete;
  ChatTableGridLayout& operator=(const ChatTableGridLayout&) = delete;

  // Lays out the rows between `top` and `bottom` by the current estimate
  // (again until they stay in place); true when the height changed.
  bool layoutRows(double top, double bottom);
  double width() const { return metrics_.tableWidth; }
  double height() const;
  int laidOutBodyRows() const;

  // Rows between `top` and `bottom` that are laid out, the borders and the
  // header tint; `hidden` is a cell whose text an editor covers.
  void paint(cairo_t* cr, double top, double bottom, std::optional<ChatTableCellKey> hidden = std::nullopt) const;

  std::optional<ChatTableCellKey> cellAt(double x, double y) const;
  KitRect cellRect(ChatTableCellKey cell) const;
  // The link whose glyphs lie under the point.
  std::optional<std::string> linkAt(double x, double y) const;
  // Whether a laid-out body cell's text was cut by its line limit.
  bool cellEllipsized(ChatTableCellKey cell) const;

 private:
  struct LaidRow;
  LaidRow layRow(std::vector<MarkdownRichText> cells, int lineLimit) const;
  void placeRows();
  std::size_t rowIndexAt(double y) const;
  double columnLeft(std::size_t column) const;

  ChatTableLayoutMetrics metrics_;
  std::vector<std::optional<ChatTableAlign>> alignments_;
  std::function<Row(int bodyRow)> rowAt_;
  ChatTableGridStyle style_;
  ScratchContext scratch_;
  // Index 0 is the header; the rest may be empty until laid out.
  std::vector<std::unique_ptr<LaidRow>> rows_;
  std::vector<double> heights_;
  std::vector<double> tops_;
  double estimate_ = 28;
};

}  // namespace vessa
