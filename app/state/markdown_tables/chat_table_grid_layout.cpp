/*
 * Lays out, paints and hit-tests a table grid whose body rows are built on demand. The constructor
 * lays out the header and gives each body row an estimated height; layoutRows then fetches the
 * rows of a visible range through rowAt_, replaces estimates with real heights and moves the rows
 * below. Call it before paint for the same range, since paint leaves a row that is not laid out
 * without text. Row index 0 is the header throughout, and rows_, heights_ and tops_ run in
 * parallel, so a changed height must be followed by placeRows before positions are read.
 */
#include "state/markdown_tables/chat_table_grid_layout.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "core/memory/gobject_ptr.h"
#include "state/kit/pango_owned.h"
#include "state/markdown/markdown_body_layout.h"

namespace vessa {

namespace {

constexpr double border = 1;
constexpr double insetX = 8;
constexpr double insetY = 6;
// With 6 above and below, text up to 16 high still fits this minimum; taller text makes the row
// grow.
constexpr double minimumCellHeight = 28;

// Pango measures in integers of 1/1024 unit, so 20480 becomes 20.
double fromPango(int value) { return static_cast<double>(value) / PANGO_SCALE; }

PangoAlignment pangoAlignment(std::optional<ChatTableAlign> align) {
  if (align == ChatTableAlign::center) return PANGO_ALIGN_CENTER;
  if (align == ChatTableAlign::right) return PANGO_ALIGN_RIGHT;
  return PANGO_ALIGN_LEFT;
}

}  // namespace

// The vectors hold one entry per grid column. A null pointer in rows_ stands for a row not laid
// out yet, and a lineLimit of 0 means no limit.
struct ChatTableGridLayout::LaidRow {
  std::vector<MarkdownRichText> texts;
  std::vector<GObjectPtr<PangoLayout>> cells;
  std::vector<double> textHeights;
  std::vector<bool> boxes;
  int lineLimit = 0;
  double height = minimumCellHeight;
};

ChatTableGridLayout::ChatTableGridLayout(ChatTableLayoutMetrics metrics,
                                         std::vector<std::optional<ChatTableAlign>> alignments,
                                         std::vector<MarkdownRichText> headers, int bodyRows,
                                         std::function<Row(int bodyRow)> rowAt, ChatTableGridStyle style)
    : metrics_(std::move(metrics)), alignments_(std::move(alignments)), rowAt_(std::move(rowAt)), style_(std::move(style)) {
  // One letter in the body style gives the height of a one-line row, used as the estimate for rows
  // not yet laid out.
  MarkdownRichText probe;
  probe.text = "M";
  probe.base = style_.bodyStyle;
  PangoRectangle logical;
  pango_layout_get_extents(newMarkdownRichTextLayout(scratch_.cr, probe).get(), nullptr, &logical);
  estimate_ = std::max(minimumCellHeight, fromPango(logical.height) + 2 * insetY);

  // One slot more than the body rows, for the header at index 0. The header is laid out at once
  // and without a line limit, so code that meets a null row is always dealing with a body row.
  rows_.resize(static_cast<std::size_t>(bodyRows) + 1);
  heights_.assign(rows_.size(), estimate_);
  rows_[0] = std::make_unique<LaidRow>(layRow(std::move(headers), 0));
  heights_[0] = rows_[0]->height;
  placeRows();
}

ChatTableGridLayout::~ChatTableGridLayout() = default;

ChatTableGridLayout::LaidRow ChatTableGridLayout::layRow(std::vector<MarkdownRichText> cells, int lineLimit) const {
  LaidRow row;
  row.lineLimit = lineLimit;
  double tallest = 0;
  for (std::size_t column = 0; column < metrics_.columnWidths.size(); ++column) {
    // A row with too few cells is filled up with empty ones and surplus cells are dropped, so a
    // laid row can be indexed by any grid column.
    MarkdownRichText text = column < cells.size() ? std::move(cells[column]) : MarkdownRichText{};
    // Boxes (math, images) take their room in the cell's lines.
    const double room = cellRoom(column);
    GObjectPtr<PangoLayout> layout = newMarkdownRichTextLayout(scratch_.cr, text, room);
    row.boxes.push_back(hasMarkdownBoxes(text));
    pango_layout_set_width(layout.get(), static_cast<int>(std::lround(room * PANGO_SCALE)));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    const auto align = column < alignments_.size() ? alignments_[column] : std::nullopt;
    pango_layout_set_alignment(layout.get(), pangoAlignment(align));
    if (lineLimit > 0) {
      // A negative height is a number of lines per paragraph to Pango, not a distance, and it
      // takes effect only together with the ellipsize mode set next.
      pango_layout_set_height(layout.get(), -lineLimit);
      pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    }
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    const double height = fromPango(logical.height);
    tallest = std::max(tallest, height);
    row.textHeights.push_back(height);
    row.texts.push_back(std::move(text));
    row.cells.push_back(std::move(layout));
  }
  // The tallest cell sets the row: text heights of 20 and 40 give 52 with the insets.
  row.height = std::max(minimumCellHeight, tallest + 2 * insetY);
  return row;
}

// Turns heights into tops. Heights of 28 and 34 give tops of 1 and 29, and height() is then 29 +
// 34 + 1 = 64.
void ChatTableGridLayout::placeRows() {
  tops_.resize(heights_.size());
  double y = border;
  for (std::size_t r = 0; r < heights_.size(); ++r) {
    tops_[r] = y;
    y += heights_[r];
  }
}

double ChatTableGridLayout::height() const { return tops_.back() + heights_.back() + border; }

int ChatTableGridLayout::laidOutBodyRows() const {
  return static_cast<int>(std::count_if(rows_.begin() + 1, rows_.end(), [](const auto& row) { return row != nullptr; }));
}

// Finds the last row whose top is at or above y: with tops 1, 29 and 57, y = 29 gives row 1. A y
// above the first top gives the header, one past the end the last row, so callers must check the
// bounds themselves if that matters.
std::size_t ChatTableGridLayout::rowIndexAt(double y) const {
  const auto after = std::upper_bound(tops_.begin(), tops_.end(), y);
  return after == tops_.begin() ? 0 : static_cast<std::size_t>(after - tops_.begin() - 1);
}

// Never below 1, so a column narrower than its insets still gives Pango a positive width.
double ChatTableGridLayout::cellRoom(std::size_t column) const {
  return std::max(1.0, metrics_.columnWidths[column] - 2 * insetX);
}

double ChatTableGridLayout::columnLeft(std::size_t column) const {
  double x = border;
  for (std::size_t c = 0; c < column; ++c) x += metrics_.columnWidths[c];
  return x;
}

// Repeats until a pass changes no height. Rows lower than their estimate pull later ones up into
// the range, so a single pass could leave a gap. It ends because each repeat follows a pass that
// laid out at least one new row. The result tells the caller whether the total height changed.
bool ChatTableGridLayout::layoutRows(double top, double bottom) {
  const double before = height();
  // A row laid out may grow and push later rows out of the range.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t r = rowIndexAt(top); r < rows_.size() && tops_[r] < bottom; ++r) {
      if (rows_[r]) continue;
      // Slot r holds body row r - 1. The header's slot is always filled, so rowAt_ is never asked
      // for -1.
      Row row = rowAt_(static_cast<int>(r) - 1);
      rows_[r] = std::make_unique<LaidRow>(layRow(std::move(row.cells), row.lineLimit));
      if (rows_[r]->height != heights_[r]) {
        heights_[r] = rows_[r]->height;
        changed = true;
      }
    }
    if (changed) placeRows();
  }
  return height() != before;
}

// The range and all coordinates are the grid's own, with its top left corner at 0, 0.
void ChatTableGridLayout::paint(cairo_t* cr, double top, double bottom, std::optional<ChatTableCellKey> hidden,
                                const std::optional<ChatTableSelection>& selection, Argb selectionColor) const {
  const KitRect outer{0, 0, width(), height()};
  cairo_save(cr);
  roundedRectangle(cr, outer, style_.cornerRadius);
  cairo_clip(cr);
  setSourceArgb(cr, style_.headerTint);
  cairo_rectangle(cr, 0, 0, width(), tops_[0] + heights_[0]);
  cairo_fill(cr);

  const std::size_t first = rowIndexAt(top);
  for (std::size_t r = first; r < rows_.size() && tops_[r] < bottom; ++r) {
    // The line is centred on the row's top and drawn before the test for a missing row, so rows
    // not laid out still show their borders.
    if (r > 0) {
      setSourceArgb(cr, style_.borderColor);
      cairo_rectangle(cr, 0, tops_[r] - border / 2, width(), border);
      cairo_fill(cr);
    }
    const LaidRow* row = rows_[r].get();
    if (!row) continue;
    for (std::size_t c = 0; c < row->cells.size(); ++c) {
      const ChatTableCellKey key{static_cast<int>(c), static_cast<int>(r)};
      // Skips the selection and the boxes of this cell too, not just its text.
      if (hidden == key) continue;
      // Painted before the text, so the highlight lies behind the letters.
      if (selection && !selection->empty()) paintSelection(cr, key, *selection, selectionColor);
      // Centres each cell on its own: text 20 high in a row of 52 starts 16 below the row's top.
      const double y = tops_[r] + (heights_[r] - row->textHeights[c]) / 2;
      cairo_move_to(cr, columnLeft(c) + insetX, y);
      pango_cairo_show_layout(cr, row->cells[c].get());
      if (!row->boxes[c]) continue;
      for (const auto& placed : boxesIn(key)) placed.box->paint(cr, placed.bounds);
    }
  }
  setSourceArgb(cr, style_.borderColor);
  for (std::size_t c = 1; c < metrics_.columnWidths.size(); ++c) {
    cairo_rectangle(cr, columnLeft(c) - border / 2, 0, border, height());
  }
  cairo_fill(cr);
  cairo_restore(cr);
  // Above the clipped content, so cell fills never cover the rounded edge.
  strokeRoundedBorder(cr, outer, style_.cornerRadius, style_.borderColor, border);
}

std::optional<ChatTableCellKey> ChatTableGridLayout::cellAt(double x, double y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return std::nullopt;
  std::size_t column = 0;
  // Walks the right edges of the columns. With widths 100 and 50, x = 101 is the first point of
  // column 1. The last column has no edge test, so it also takes the right border, as column 0
  // takes the left one.
  for (double left = border + metrics_.columnWidths[0];
       column + 1 < metrics_.columnWidths.size() && x >= left; left += metrics_.columnWidths[++column]) {
  }
  return ChatTableCellKey{static_cast<int>(column), static_cast<int>(rowIndexAt(y))};
}

KitRect ChatTableGridLayout::cellRect(ChatTableCellKey cell) const {
  const auto row = static_cast<std::size_t>(cell.row);
  const auto column = static_cast<std::size_t>(cell.col);
  return KitRect{columnLeft(column), tops_.at(row), metrics_.columnWidths.at(column), heights_.at(row)};
}

std::optional<std::string> ChatTableGridLayout::linkAt(double x, double y) const {
  const auto cell = cellAt(x, y);
  if (!cell) return std::nullopt;
  const LaidRow* row = rows_[static_cast<std::size_t>(cell->row)].get();
  if (!row) return std::nullopt;
  const auto column = static_cast<std::size_t>(cell->col);
  const KitRect rect = cellRect(*cell);
  // The same centring as in paint; the two must agree, or links would be hit beside where they are
  // drawn.
  const double textTop = rect.y + (rect.height - row->textHeights[column]) / 2;
  int index = 0;
  int trailing = 0;
  const bool inside = pango_layout_xy_to_index(row->cells[column].get(),
                                               static_cast<int>(std::lround((x - rect.x - insetX) * PANGO_SCALE)),
                                               static_cast<int>(std::lround((y - textTop) * PANGO_SCALE)), &index,
                                               &trailing);
  // Pango reports the nearest character even for a point beside the text, so without this test the
  // empty part of a cell would open a link.
  if (!inside) return std::nullopt;
  for (const auto& run : row->texts[column].runs) {
    // The index and the run's bounds are byte offsets into the cell's text, with the end
    // exclusive.
    if (run.href && static_cast<std::size_t>(index) >= run.start && static_cast<std::size_t>(index) < run.end) {
      return run.href;
    }
  }
  return std::nullopt;
}

// A row not laid out counts as having text of height 0, which gives the middle of the row.
double ChatTableGridLayout::textTop(ChatTableCellKey cell) const {
  const auto r = static_cast<std::size_t>(cell.row);
  const LaidRow* row = rows_.at(r).get();
  const double height = row ? row->textHeights.at(static_cast<std::size_t>(cell.col)) : 0;
  return tops_[r] + (heights_[r] - height) / 2;
}

// Builds the laid rows again from the texts and line limits they already hold, without asking
// rowAt_, so boxes are measured anew. Rows never laid out keep their current height.
void ChatTableGridLayout::relayout() {
  for (auto& row : rows_) {
    if (!row) continue;
    auto texts = std::move(row->texts);
    row = std::make_unique<LaidRow>(layRow(std::move(texts), row->lineLimit));
  }
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (rows_[r]) heights_[r] = rows_[r]->height;
  }
  placeRows();
}

// The pointers are borrowed from the runs, which keep ownership. Boxes in rows not laid out are
// missing from the list.
std::vector<MarkdownInlineBox*> ChatTableGridLayout::laidBoxes() const {
  std::vector<MarkdownInlineBox*> boxes;
  for (const auto& row : rows_) {
    if (!row) continue;
    for (const auto& text : row->texts) {
      for (const auto& run : text.runs) {
        if (run.box) boxes.push_back(run.box.get());
      }
    }
  }
  return boxes;
}

// The bounds come back in grid coordinates, so paint can draw with them and boxAt can compare them
// with a point directly.
std::vector<MarkdownPlacedBox> ChatTableGridLayout::boxesIn(ChatTableCellKey cell) const {
  const LaidRow* row = rows_.at(static_cast<std::size_t>(cell.row)).get();
  const auto column = static_cast<std::size_t>(cell.col);
  if (!row || !row->boxes.at(column)) return {};
  return placedMarkdownBoxes(row->cells[column].get(), row->texts[column], cellRoom(column), columnLeft(column) + insetX,
                             textTop(cell));
}

std::optional<MarkdownPlacedBox> ChatTableGridLayout::boxAt(double x, double y) const {
  const auto cell = cellAt(x, y);
  if (!cell) return std::nullopt;
  for (const auto& placed : boxesIn(*cell)) {
    if (placed.bounds.contains(x, y)) return placed;
  }
  return std::nullopt;
}

// Asks rowAt_ for a row not laid out but stores nothing, so text outside the visible range can be
// copied without laying it out.
MarkdownRichText ChatTableGridLayout::cellText(ChatTableCellKey cell) const {
  const auto column = static_cast<std::size_t>(cell.col);
  if (const LaidRow* row = rows_.at(static_cast<std::size_t>(cell.row)).get()) return row->texts.at(column);
  Row row = rowAt_(cell.row - 1);
  return column < row.cells.size() ? std::move(row.cells[column]) : MarkdownRichText{};
}

// Unlike cellAt it always answers: a point outside the grid is moved to the nearest cell, which
// lets a drag go on past the edge. The text lookup below still uses the unclamped point.
ChatTableTextPosition ChatTableGridLayout::positionAt(double x, double y) const {
  const double inX = std::clamp(x, 0.0, std::max(0.0, width() - 1));
  const double inY = std::clamp(y, 0.0, std::max(0.0, height() - 1));
  const ChatTableCellKey cell = cellAt(inX, inY).value_or(ChatTableCellKey{});
  const LaidRow* row = rows_[static_cast<std::size_t>(cell.row)].get();
  if (!row) return ChatTableTextPosition{cell, 0};
  const auto column = static_cast<std::size_t>(cell.col);
  const double left = columnLeft(column) + insetX;
  // Beside a cell's text is its start or its end.
  if (x < left) return ChatTableTextPosition{cell, 0};
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(row->cells[column].get(), static_cast<int>(std::lround((x - left) * PANGO_SCALE)),
                           static_cast<int>(std::lround((y - textTop(cell)) * PANGO_SCALE)), &index, &trailing);
  const std::string& text = row->texts[column].text;
  const char* at = text.c_str() + std::min(static_cast<std::size_t>(index), text.size());
  // On the far half of a character Pango returns its start and a count of characters to step over.
  // Stepping by whole UTF-8 characters turns index 3 before a two-byte letter into 5, never into
  // its middle.
  for (int i = 0; i < trailing && *at != '\0'; ++i) at = g_utf8_next_char(at);
  return ChatTableTextPosition{cell, static_cast<std::size_t>(at - text.c_str())};
}

ChatTableSelection ChatTableGridLayout::wholeSelection() const {
  const ChatTableCellKey last{columnCount() - 1, rowCount() - 1};
  // The end offset stands for "to the end": readers cut it to the text's size, so the last row
  // need not be laid out here.
  return ChatTableSelection{{ChatTableCellKey{}, 0}, {last, std::string::npos}};
}

// The selection runs in reading order, not as a rectangle. In a grid of a, b / c, d / e, f, going
// from b to e gives "b", then "c" and "d" split by a tab, then "e", on three lines.
std::string ChatTableGridLayout::selectedText(const ChatTableSelection& selection) const {
  if (selection.empty() || columnCount() == 0) return {};
  const auto start = selection.start();
  const auto end = selection.end();
  std::string out;
  for (int r = start.cell.row; r <= end.cell.row && r < rowCount(); ++r) {
    if (r > start.cell.row) out += '\n';
    const int first = r == start.cell.row ? start.cell.col : 0;
    const int last = r == end.cell.row ? end.cell.col : columnCount() - 1;
    for (int c = first; c <= last; ++c) {
      // Added before the empty-cell test below, so an empty cell still keeps its place between the
      // tabs.
      if (c > first) out += '\t';
      const ChatTableCellKey cell{c, r};
      const MarkdownRichText text = cellText(cell);
      const std::size_t from = cell == start.cell ? std::min(start.offset, text.text.size()) : 0;
      const std::size_t to = cell == end.cell ? std::min(end.offset, text.text.size()) : text.text.size();
      if (to <= from) continue;
      std::string part = text.text.substr(from, to - from);
      // Each box's character copies as the box's own text, last first so the
      // earlier offsets hold.
      for (auto run = text.runs.rbegin(); run != text.runs.rend(); ++run) {
        // A box only partly inside the selection is left alone; this also keeps the unsigned
        // subtraction below from wrapping.
        if (!run->box || run->start < from || run->end > to) continue;
        part.replace(run->start - from, run->end - run->start, run->box->plainText());
      }
      out += part;
    }
  }
  return out;
}

KitRect ChatTableGridLayout::caretRect(ChatTableTextPosition position) const {
  const KitRect cell = cellRect(position.cell);
  const LaidRow* row = rows_.at(static_cast<std::size_t>(position.cell.row)).get();
  // Without a layout there is no text position, so the caret takes the cell's left inset and full
  // height.
  if (!row) return KitRect{cell.x + insetX, cell.y, 0, cell.height};
  const auto column = static_cast<std::size_t>(position.cell.col);
  const std::string& text = row->texts[column].text;
  PangoRectangle place;
  pango_layout_index_to_pos(row->cells[column].get(), static_cast<int>(std::min(position.offset, text.size())), &place);
  return KitRect{cell.x + insetX + fromPango(place.x), textTop(position.cell) + fromPango(place.y), 0,
                 fromPango(place.height)};
}

void ChatTableGridLayout::paintSelection(cairo_t* cr, ChatTableCellKey cell, const ChatTableSelection& selection,
                                         Argb color) const {
  const auto start = selection.start();
  const auto end = selection.end();
  const ChatTableTextPosition here{cell, 0};
  // With both offsets at 0 the comparison is between cells alone, whatever offsets the selection
  // has. The row is used without a null test below because paint calls this for laid rows only.
  if (here < ChatTableTextPosition{start.cell, 0} || ChatTableTextPosition{end.cell, 0} < here) return;
  const LaidRow* row = rows_[static_cast<std::size_t>(cell.row)].get();
  const auto column = static_cast<std::size_t>(cell.col);
  const std::string& text = row->texts[column].text;
  const int from = static_cast<int>(cell == start.cell ? std::min(start.offset, text.size()) : 0);
  const int to = static_cast<int>(cell == end.cell ? std::min(end.offset, text.size()) : text.size());
  if (to <= from) return;
  PangoLayout* layout = row->cells[column].get();
  const double left = columnLeft(column) + insetX;
  const double top = textTop(cell);
  setSourceArgb(cr, color);
  const PangoLayoutIterPtr iter(pango_layout_get_iter(layout));
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter.get());
    PangoRectangle extents;
    pango_layout_iter_get_line_extents(iter.get(), nullptr, &extents);
    GlibMemory<int> ranges;
    int count = 0;
    // A line that mixes writing directions can give several separate ranges, each a pair of left
    // and right edges. They are measured from the layout's edge, so the line's own x is not added.
    pango_layout_line_get_x_ranges(line, from, to, outPtr(ranges), &count);
    for (int i = 0; i < count; ++i) {
      const int* range = ranges.get() + 2 * i;
      cairo_rectangle(cr, left + fromPango(range[0]), top + fromPango(extents.y), fromPango(range[1] - range[0]),
                      fromPango(extents.height));
    }
  } while (pango_layout_iter_next_line(iter.get()));
  // One fill for all the rectangles, so a translucent colour does not darken where two of them
  // overlap.
  cairo_fill(cr);
}

// False for a row not laid out, as its text has not been measured yet.
bool ChatTableGridLayout::cellEllipsized(ChatTableCellKey cell) const {
  const LaidRow* row = rows_.at(static_cast<std::size_t>(cell.row)).get();
  return row && pango_layout_is_ellipsized(row->cells.at(static_cast<std::size_t>(cell.col)).get());
}

}  // namespace vessa
