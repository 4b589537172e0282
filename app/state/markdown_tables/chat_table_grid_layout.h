#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/markdown/table_segmentation.h"
#include "state/kit/kit_paint.h"
#include "state/markdown_tables/chat_table_card_model.h"
#include "state/markdown/markdown_body_layout.h"
#include "state/markdown_tables/chat_table_metrics.h"

namespace vessa {

// A place in a cell's text: the cell and a UTF-8 byte offset in it, in
// reading order (rows, then columns). An offset past the text is its end.
struct ChatTableTextPosition {
  ChatTableCellKey cell;
  std::size_t offset = 0;
  bool operator==(const ChatTableTextPosition&) const = default;
  bool operator<(const ChatTableTextPosition& other) const {
    if (cell.row != other.cell.row) return cell.row < other.cell.row;
    if (cell.col != other.cell.col) return cell.col < other.cell.col;
    return offset < other.offset;
  }
};

// From where a drag began to where it is now; either way round.
struct ChatTableSelection {
  ChatTableTextPosition anchor;
  ChatTableTextPosition focus;
  ChatTableTextPosition start() const { return focus < anchor ? focus : anchor; }
  ChatTableTextPosition end() const { return focus < anchor ? anchor : focus; }
  bool empty() const { return anchor == focus; }
  bool operator==(const ChatTableSelection&) const = default;
};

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
  // header tint, the selection behind the text; `hidden` is a cell whose
  // text an editor covers.
  void paint(cairo_t* cr, double top, double bottom, std::optional<ChatTableCellKey> hidden = std::nullopt,
             const std::optional<ChatTableSelection>& selection = std::nullopt, Argb selectionColor = 0x663584E4) const;

  // A box changed its size: every laid-out row is laid out again.
  void relayout();
  // The boxes drawn in the laid-out rows, for a view to hear when one
  // changes; where a cell's boxes are, and the box under a point.
  std::vector<MarkdownInlineBox*> laidBoxes() const;
  std::vector<MarkdownPlacedBox> boxesIn(ChatTableCellKey cell) const;
  std::optional<MarkdownPlacedBox> boxAt(double x, double y) const;

  // The text position nearest to a point, in or around the grid.
  ChatTableTextPosition positionAt(double x, double y) const;
  ChatTableSelection wholeSelection() const;
  // Cells by tabs, rows by line feeds, each box as its own text.
  std::string selectedText(const ChatTableSelection& selection) const;
  // The line a position sits on: x at the position.
  KitRect caretRect(ChatTableTextPosition position) const;
  int rowCount() const { return static_cast<int>(rows_.size()); }
  int columnCount() const { return static_cast<int>(metrics_.columnWidths.size()); }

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
  double cellRoom(std::size_t column) const;
  double textTop(ChatTableCellKey cell) const;
  // A cell's text, laid out or not.
  MarkdownRichText cellText(ChatTableCellKey cell) const;
  void paintSelection(cairo_t* cr, ChatTableCellKey cell, const ChatTableSelection& selection, Argb color) const;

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
