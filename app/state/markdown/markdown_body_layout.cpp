/*
 * Turns a render document into positioned Pango text, then paints it and answers questions about
 * it. Construction makes one unit per text block or table cell, layout() places the blocks top to
 * bottom for a width, and painting, hit tests, selection and caret code read the coordinates it
 * stored. So layout() must run before any of these, and invalidate() makes it run again at an
 * unchanged width. A text position is a unit index plus a byte offset in that unit's text; a
 * second numbering, in characters, runs across all units for accessibleText_.
 */
#include "state/markdown/markdown_body_layout.h"

#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "state/kit/pango_owned.h"
#include "state/markdown/code_chip_boxes.h"
#include "state/markdown/markdown_icon.h"
#include "state/markdown/markdown_link_style.h"
#include "state/markdown/markdown_pango_style.h"

namespace vessa {

namespace {

constexpr double tableCellPaddingX = 8;
constexpr double tableCellPaddingY = 4;
// Between a list marker or checkbox and the text it belongs to.
constexpr double markerGap = 6;

double fromPango(int value) { return static_cast<double>(value) / PANGO_SCALE; }
// Pango counts in 1/PANGO_SCALE of a unit, with a scale of 1024, so 8 becomes 8192. Rounding to
// nearest keeps a value that came from fromPango() unchanged on the way back.
int toPango(double value) { return static_cast<int>(std::lround(value * PANGO_SCALE)); }

// Start and end are byte offsets, the end exclusive. The list takes ownership of the attribute, so
// callers must neither free it nor insert it twice.
void insertAttribute(PangoAttrList* list, PangoAttribute* attribute, std::size_t start, std::size_t end) {
  attribute->start_index = static_cast<guint>(start);
  attribute->end_index = static_cast<guint>(end);
  pango_attr_list_insert(list, attribute);
}

// How far above the baseline the middle of a style's text sits, which a box
// in the line is centred on.
double textMiddle(PangoContext* context, const MarkdownTextStyle& style) {
  const PangoFontDescriptionPtr description(pango_font_description_new());
  if (style.family) pango_font_description_set_family(description.get(), style.family->c_str());
  pango_font_description_set_absolute_size(description.get(), toPango(style.size.value_or(14)));
  const PangoFontMetricsPtr metrics(pango_context_get_metrics(context, description.get(), nullptr));
  // Text reaches from the ascent above the baseline to the descent below it: with 12 and 4, its
  // middle is (12 - 4) / 2 = 4 above the baseline.
  return fromPango(pango_font_metrics_get_ascent(metrics.get()) - pango_font_metrics_get_descent(metrics.get())) / 2;
}

// Text and attributes, never markup: whatever the text holds is shown as it
// is. A box takes the room its size asks for in a line `available` wide.
void setAttributes(PangoLayout* layout, const std::string& text, const MarkdownRichText& rich, double available) {
  const PangoAttrListPtr list(pango_attr_list_new());
  insertMarkdownStyle(list.get(), rich.base, 0, text.size());
  for (const auto& run : rich.runs) {
    const std::size_t end = std::min(run.end, text.size());
    // A run's end is cut to the text, and a run that is empty or starts past the end is skipped,
    // so no attribute gets a reversed range.
    if (run.start >= end) continue;
    insertMarkdownStyle(list.get(), run.style, run.start, end);
    if (!run.box) continue;
    const auto size = run.box->measure(available);
    const double middle = textMiddle(pango_layout_get_context(layout), rich.base.merge(run.style));
    // The rectangle is relative to the baseline, with y growing downward. For a middle of 4 and a
    // box 20 high the top is -14, so the box reaches 6 below the baseline. placedMarkdownBoxes()
    // repeats this sum, and the two must agree or boxes are painted outside the room kept for
    // them.
    PangoRectangle rect{0, toPango(-middle - size.height / 2), toPango(size.width), toPango(size.height)};
    insertAttribute(list.get(), pango_attr_shape_new(&rect, &rect), run.start, end);
  }
  pango_layout_set_attributes(layout, list.get());
}

bool hasBoxes(const MarkdownRichText& rich) {
  return std::any_of(rich.runs.begin(), rich.runs.end(), [](const MarkdownTextRun& run) { return run.box != nullptr; });
}

GObjectPtr<PangoLayout> layoutOf(cairo_t* cr, const std::string& text, const MarkdownRichText& rich,
                                 double available = 0) {
  // Pango copies the text and holds its own reference to the attributes, so neither `text` nor
  // `rich` needs to outlive the layout. With the default `available` of 0, boxes get a provisional
  // size.
  GObjectPtr<PangoLayout> layout(pango_cairo_create_layout(cr));
  pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
  setAttributes(layout.get(), text, rich, available);
  return layout;
}

double layoutHeight(PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return fromPango(logical.height);
}

double layoutNaturalWidth(PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  // The right edge counted from the layout's origin, not just the ink's width: a line that starts
  // 10 in and is 50 wide gives 60.
  return fromPango(logical.x + logical.width);
}

double firstBaseline(PangoLayout* layout) { return fromPango(pango_layout_get_baseline(layout)); }

std::size_t characterCount(std::string_view text) {
  // Counts code points, not bytes: an "é" stored in two bytes counts once. The text has to be
  // valid UTF-8, which repairedForLayout() provides for the units.
  return static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
}

void paintSide(cairo_t* cr, const std::optional<BorderSide>& side, const KitRect& band) {
  // The top byte of the colour is its alpha, so a fully transparent side is skipped just like one
  // that is absent or has no width.
  if (!side || side->width <= 0 || (side->color >> 24) == 0) return;
  setSourceArgb(cr, side->color);
  cairo_rectangle(cr, band.x, band.y, band.width, band.height);
  cairo_fill(cr);
}

}  // namespace

// Makes the text valid UTF-8 by overwriting each offending byte with '?', one for one. The length
// never changes, so byte offsets of runs, anchors and links taken from the original text still
// fit. A NUL byte counts as invalid here too, and would otherwise end the text early for C string
// functions.
std::string repairedForLayout(std::string_view text) {
  std::string repaired(text);
  const char* begin = repaired.data();
  const char* end = begin + repaired.size();
  const char* at = begin;
  while (at < end) {
    const char* invalid = nullptr;
    if (g_utf8_validate(at, end - at, &invalid)) break;
    repaired[static_cast<std::size_t>(invalid - begin)] = '?';
    // Validation resumes just after the replaced byte, so the good text before it is not checked
    // again.
    at = invalid + 1;
  }
  return repaired;
}

// One piece of text with its own Pango layout: a whole block, or a single table cell. Row and
// column stay -1 outside tables, and `row >= 0` is how other methods recognise a cell. `rich`
// points into the document, which the body keeps alive through document_, while `text` is the
// repaired copy with the same byte offsets.
struct MarkdownBodyLayout::Unit {
  std::size_t block = 0;
  int row = -1;
  int column = -1;
  const MarkdownRichText* rich = nullptr;
  std::string text;
  GObjectPtr<PangoLayout> layout;
  // Where the layout's top left corner sits in the body.
  double x = 0, y = 0;
  // The area the unit answers presses in: the text's width, or its cell.
  double boxWidth = 0, boxHeight = 0;
  bool boxes = false;
  // The line width the boxes were measured for.
  double measuredFor = 0;
  // The width of the text's lines left unwrapped; below 0 until measured.
  double unwrappedWidth = -1;
  // Where the boxes sit, found once per layout: every paint asks.
  mutable std::optional<std::vector<MarkdownPlacedBox>> placedBoxes;
};

// Placement of one block, at the same index as in the document's blocks. Its units are the
// consecutive range from firstUnit, which is empty for a thematic break. The column and row
// vectors are filled for tables only; they hold body coordinates and sizes that leave out the
// border strips.
struct MarkdownBodyLayout::Placed {
  double top = 0;
  KitRect box;
  std::size_t firstUnit = 0;
  std::size_t unitCount = 0;
  GObjectPtr<PangoLayout> marker;
  KitRect markerBox;
  KitRect checkboxBox;
  std::vector<double> columnLefts, columnWidths, rowTops, rowHeights;
};

MarkdownBodyLayout::MarkdownBodyLayout(std::shared_ptr<const MarkdownRenderDocument> document,
                                       const MarkdownStyleSheet& sheet)
    : document_(std::move(document)), sheet_(sheet) {
  buildUnits();
}

MarkdownBodyLayout::~MarkdownBodyLayout() = default;

// Appends to units_, accessibleText_ and unitCharacterStarts_ without clearing them, so it may run
// only once per object. Every layout is created here and later reused at each width.
void MarkdownBodyLayout::buildUnits() {
  const auto& blocks = document_->blocks;
  placed_.resize(blocks.size());
  std::size_t characters = 0;
  auto addUnit = [&](std::size_t block, int row, int column, const MarkdownRichText& rich) {
    auto unit = std::make_unique<Unit>();
    unit->block = block;
    unit->row = row;
    unit->column = column;
    unit->rich = &rich;
    unit->text = repairedForLayout(rich.text);
    unit->layout = layoutOf(scratch_.cr, unit->text, rich);
    unit->boxes = hasBoxes(rich);
    if (!units_.empty()) {
      const auto& previous = *units_.back();
      // Cells of one row are parted by a tab, rows and blocks by a newline. The separator counts
      // as a character of its own: cells "ab" and "c" give "ab\tc" with starts 0 and 3. It also
      // keeps the starts strictly rising, even across empty units, which the search in
      // positionOfCharacter() relies on.
      accessibleText_ += previous.block == block && previous.row == row ? '\t' : '\n';
      ++characters;
    }
    unitCharacterStarts_.push_back(characters);
    accessibleText_ += unit->text;
    characters += characterCount(unit->text);
    units_.push_back(std::move(unit));
  };
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const auto& block = blocks[b];
    auto& placed = placed_[b];
    placed.firstUnit = units_.size();
    if (block.role == MarkdownBlockRole::table) {
      for (std::size_t r = 0; r < block.rows.size(); ++r) {
        for (std::size_t c = 0; c < block.rows[r].size(); ++c) {
          addUnit(b, static_cast<int>(r), static_cast<int>(c), block.rows[r][c]);
        }
      }
    } else if (block.role != MarkdownBlockRole::thematicBreak) {
      addUnit(b, -1, -1, block.text);
    }
    placed.unitCount = units_.size() - placed.firstUnit;
    // A checkbox takes the place of the marker, so a task item gets no marker layout even when the
    // block names one.
    if (block.marker && !block.checkbox) {
      MarkdownRichText marker;
      marker.text = repairedForLayout(*block.marker);
      marker.base = block.markerStyle;
      placed.marker = layoutOf(scratch_.cr, marker.text, marker);
    }
  }
}

// Places every block for a line width and returns the body's total height. Asking again for the
// same width costs nothing, so whoever changes the size of a box must call invalidate() first.
double MarkdownBodyLayout::layout(double width) {
  width = std::max(width, 1.0);
  if (width == width_) return height_;
  width_ = width;
  // Stored box positions belong to the previous width; they are found again on the next boxesOf()
  // call.
  for (auto& unit : units_) unit->placedBoxes.reset();
  const auto& blocks = document_->blocks;
  double y = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const auto& block = blocks[b];
    auto& placed = placed_[b];
    y += block.spaceBefore;
    // Must be set before placeTable(), which puts its rows relative to it.
    placed.top = y;
    const auto& decoration = block.decoration;
    const double borderTop = decoration && decoration->top ? decoration->top->width : 0;
    const double borderBottom = decoration && decoration->bottom ? decoration->bottom->width : 0;
    const double borderLeft = decoration && decoration->left ? decoration->left->width : 0;
    const double borderRight = decoration && decoration->right ? decoration->right->width : 0;
    // A deep indent still leaves a block 1 wide: at width 100 an indent of 150 becomes 99.
    const double left = std::min(block.indent, width - 1);
    // The room for text. At width 300 with an indent of 20, side padding of 10 each and side
    // borders of 1 each, it is 300 - 20 - 20 - 2 = 258. It never drops below 1, so Pango isn't
    // given a negative width, which would turn wrapping off.
    const double inner = std::max(1.0, width - left - block.padding.left - block.padding.right - borderLeft - borderRight);
    double height = block.padding.top + borderTop + borderBottom + block.padding.bottom;
    if (block.role == MarkdownBlockRole::table) {
      // placeTable() reports the grid's height through this box; the full box, with padding and
      // borders, replaces it at the end of the loop.
      placed.box = KitRect{left, y, width - left, 0};
      placeTable(b, placed, left + block.padding.left + borderLeft, inner);
      height += placed.box.height;
    } else if (placed.unitCount == 1) {
      auto& unit = *units_[placed.firstUnit];
      // A box's size may depend on the room, so its attributes are rebuilt when the room changes.
      // A new unit holds 0 and an invalidated one -1, and neither can equal `inner`, so the first
      // pass always measures.
      if (unit.boxes && unit.measuredFor != inner) {
        setAttributes(unit.layout.get(), unit.text, *unit.rich, inner);
        unit.measuredFor = inner;
      }
      // Code keeps its lines: a line longer than the block is cut at the
      // block's edge rather than wrapped. Text that fits unwrapped keeps the
      // lines its natural width was measured with, so it is not shaped again.
      const bool fits = !unit.boxes && unit.unwrappedWidth >= 0 && unit.unwrappedWidth <= inner;
      // A width of -1 switches wrapping off. Blocks with boxes never take the shortcut for fitting
      // text, since naturalWidth() records no unwrapped width for them.
      pango_layout_set_width(unit.layout.get(), block.text.softWrap && !fits ? toPango(inner) : -1);
      pango_layout_set_wrap(unit.layout.get(), PANGO_WRAP_WORD_CHAR);
      unit.x = left + block.padding.left + borderLeft;
      unit.y = y + block.padding.top + borderTop;
      unit.boxWidth = inner;
      // Read only after width and wrap mode are set, since they decide how many lines there are.
      unit.boxHeight = layoutHeight(unit.layout.get());
      height += unit.boxHeight;
      if (placed.marker) {
        double markerWidth = layoutNaturalWidth(placed.marker.get());
        // The marker ends markerGap before the text and shares the baseline of its first line,
        // even when their fonts differ. Text at x 24 with a marker 10 wide puts the marker at 24 -
        // 6 - 10 = 8; a result below 0 is moved to the body's left edge.
        placed.markerBox = KitRect{std::max(0.0, unit.x - markerGap - markerWidth),
                                   unit.y + firstBaseline(unit.layout.get()) - firstBaseline(placed.marker.get()),
                                   markerWidth, layoutHeight(placed.marker.get())};
      }
      if (block.checkbox) {
        // Follows the marker's font size and is rounded to whole units: 14 gives 13.3, so 13.
        const double size = std::round(block.markerStyle.size.value_or(14) * 0.95);
        // Sits on the baseline like a capital letter.
        const double baseline = unit.y + firstBaseline(unit.layout.get());
        // 85 % of the square is above the baseline: for a size of 13 that is 11.05 above and 1.95
        // below.
        placed.checkboxBox = KitRect{std::max(0.0, unit.x - markerGap - size), baseline - size * 0.85, size, size};
      }
    }
    // The box runs from the indent to the body's right edge and holds padding and borders, but not
    // spaceBefore, which stays a gap between boxes.
    placed.box = KitRect{left, y, width - left, height};
    y += height;
  }
  height_ = y;
  return height_;
}

// Finds the width the body would take with nothing wrapped. It leaves the body laid out at that
// huge trial width, so call layout() with the real width before painting or hit testing.
double MarkdownBodyLayout::naturalWidth() {
  for (std::size_t b = 0; b < placed_.size(); ++b) {
    if (placed_[b].unitCount != 1 || document_->blocks[b].role == MarkdownBlockRole::table) continue;
    auto& unit = *units_[placed_[b].firstUnit];
    if (unit.boxes || unit.unwrappedWidth >= 0) continue;
    // Measured before the trial layout below, so that layout() already knows these texts fit and
    // leaves them unwrapped. Later calls skip units whose width is known, until invalidate()
    // clears it.
    pango_layout_set_width(unit.layout.get(), -1);
    unit.unwrappedWidth = layoutNaturalWidth(unit.layout.get());
  }
  layout(1e5);
  double widest = 0;
  for (const auto& unit : units_) {
    const auto& block = document_->blocks[unit->block];
    // Cells add no block padding here; a table's right edge is taken from its columns in the next
    // loop.
    const double right = unit->row >= 0 ? 0 : block.padding.right;
    widest = std::max(widest, unit->x + layoutNaturalWidth(unit->layout.get()) + right);
  }
  for (std::size_t b = 0; b < placed_.size(); ++b) {
    const auto& placed = placed_[b];
    if (placed.columnWidths.empty()) continue;
    widest = std::max(widest, placed.columnLefts.back() + placed.columnWidths.back() +
                                  document_->blocks[b].tableBorder.width);
  }
  // Rounded up, because a width short by a fraction could make the longest line wrap: 120.3
  // becomes 121.
  return std::ceil(widest);
}

// Lays out one table in dependent steps: natural column widths, final widths, wrapped row heights,
// then cell positions. Each step needs the one before finished for all cells. It expects
// placed.top to be set and leaves the grid's height in placed.box.height.
void MarkdownBodyLayout::placeTable(std::size_t blockIndex, Placed& placed, double left, double width) {
  const auto& block = document_->blocks[blockIndex];
  const double border = block.tableBorder.width;
  std::size_t columns = 0;
  // Rows may differ in length; the longest one sets the number of columns.
  for (const auto& row : block.rows) columns = std::max(columns, row.size());
  placed.columnLefts.assign(columns, 0);
  placed.columnWidths.assign(columns, 0);
  placed.rowTops.assign(block.rows.size(), 0);
  placed.rowHeights.assign(block.rows.size(), 0);
  // The vectors are already emptied here and the box height is still 0, so a table without cells
  // takes only the block's own padding and borders.
  if (columns == 0) return;
  std::vector<double> natural(columns, 0);
  for (std::size_t u = placed.firstUnit; u < placed.firstUnit + placed.unitCount; ++u) {
    auto& unit = *units_[u];
    // Wrapping from an earlier width has to be undone first, or the cell would report its wrapped
    // width as the natural one.
    pango_layout_set_width(unit.layout.get(), -1);
    const auto column = static_cast<std::size_t>(unit.column);
    natural[column] = std::max(natural[column], layoutNaturalWidth(unit.layout.get()) + 2 * tableCellPaddingX);
  }
  double total = 0;
  for (double w : natural) total += w;
  // Three columns have four border strips, hence the + 1. With 200 of room and natural widths of
  // 300 and 100, the scale below is 0.5 and the columns become 150 and 50.
  const double room = std::max(1.0, width - border * static_cast<double>(columns + 1));
  // Shrink-wrapped when it fits; otherwise columns share the room by their
  // natural widths and wrap.
  const double scale = total > room ? room / total : 1;
  double x = left + border;
  for (std::size_t c = 0; c < columns; ++c) {
    placed.columnLefts[c] = x;
    // A column keeps at least 17: padding of 8 on both sides and 1 for the text. This minimum wins
    // over the shared room, so many narrow columns can make the table wider than `width`.
    placed.columnWidths[c] = std::max(2 * tableCellPaddingX + 1, std::floor(natural[c] * scale));
    x += placed.columnWidths[c] + border;
  }
  for (std::size_t u = placed.firstUnit; u < placed.firstUnit + placed.unitCount; ++u) {
    auto& unit = *units_[u];
    const auto column = static_cast<std::size_t>(unit.column);
    pango_layout_set_width(unit.layout.get(), toPango(placed.columnWidths[column] - 2 * tableCellPaddingX));
    pango_layout_set_wrap(unit.layout.get(), PANGO_WRAP_WORD_CHAR);
    // A column without a stated alignment falls back to none, which is drawn left aligned.
    const auto alignment = column < block.alignments.size() ? block.alignments[column] : MarkdownCellAlignment::none;
    pango_layout_set_alignment(unit.layout.get(), alignment == MarkdownCellAlignment::center  ? PANGO_ALIGN_CENTER
                                            : alignment == MarkdownCellAlignment::right ? PANGO_ALIGN_RIGHT
                                                                                        : PANGO_ALIGN_LEFT);
    auto& rowHeight = placed.rowHeights[static_cast<std::size_t>(unit.row)];
    // The tallest cell decides the row. Heights are read here, after the final column width has
    // wrapped the text.
    rowHeight = std::max(rowHeight, layoutHeight(unit.layout.get()) + 2 * tableCellPaddingY);
  }
  double y = placed.top + block.padding.top + border;
  for (std::size_t r = 0; r < block.rows.size(); ++r) {
    placed.rowTops[r] = y;
    y += placed.rowHeights[r] + border;
  }
  for (std::size_t u = placed.firstUnit; u < placed.firstUnit + placed.unitCount; ++u) {
    auto& unit = *units_[u];
    const auto column = static_cast<std::size_t>(unit.column);
    const auto row = static_cast<std::size_t>(unit.row);
    unit.x = placed.columnLefts[column] + tableCellPaddingX;
    unit.y = placed.rowTops[row] + tableCellPaddingY;
    unit.boxWidth = placed.columnWidths[column] - 2 * tableCellPaddingX;
    // The height of the row rather than of the text, so a press below a short cell's text still
    // belongs to that cell.
    unit.boxHeight = placed.rowHeights[row] - 2 * tableCellPaddingY;
  }
  // Counted from below the top padding, which layout() adds itself. A border of 1 and two rows of
  // 20 give 1 + 21 + 21 = 43.
  placed.box.height = y - (placed.top + block.padding.top);
}

namespace {

// Calls `visit` with each layout run holding bytes of [start, end), its
// extents and the x of the range's ends in it, in Pango units.
template <typename Visit>
void forEachRunPiece(PangoLayout* layout, const std::string& text, std::size_t start, std::size_t end, Visit visit) {
  if (start >= end) return;
  const PangoLayoutIterPtr iter(pango_layout_get_iter(layout));
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter.get());
    // A null run marks the end of a line. `continue` in a do-while goes to the condition, so the
    // iterator still moves on.
    if (run == nullptr) continue;
    const PangoItem* item = run->item;
    const auto itemStart = static_cast<std::size_t>(item->offset);
    const auto itemEnd = itemStart + static_cast<std::size_t>(item->length);
    // The part of the range inside this run: [3, 10) over runs [0, 5) and [5, 12) is visited as
    // [3, 5) and then [5, 10).
    const std::size_t a = std::max(start, itemStart);
    const std::size_t b = std::min(end, itemEnd);
    if (a >= b) continue;
    PangoRectangle logical;
    pango_layout_iter_get_run_extents(iter.get(), nullptr, &logical);
    auto xAt = [&](std::size_t index) {
      // The end of the run is its right edge in left-to-right text (even level) and its left edge,
      // 0, in right-to-left text.
      if (index == itemEnd) return (item->analysis.level % 2 == 0) ? logical.width : 0;
      int x = 0;
      // Item offsets count from the start of the layout's text, so `text` must be the same bytes
      // the layout was given.
      pango_glyph_string_index_to_x(run->glyphs, const_cast<char*>(text.c_str()) + item->offset, item->length,
                                    const_cast<PangoAnalysis*>(&item->analysis), static_cast<int>(index - itemStart),
                                    FALSE, &x);
      return x;
    };
    const int xa = xAt(a), xb = xAt(b);
    // In right-to-left text the range's end lies left of its start, so the smaller x and the
    // absolute difference give a proper box either way.
    visit(iter.get(), run, logical, logical.x + std::min(xa, xb), std::abs(xb - xa));
  } while (pango_layout_iter_next_run(iter.get()));
}

// The boxes covering bytes [start, end) of a layout, one per run, in layout
// coordinates; `wholeLine` makes each as tall as its line.
std::vector<KitRect> rangeBoxes(PangoLayout* layout, const std::string& text, std::size_t start, std::size_t end,
                                bool wholeLine) {
  std::vector<KitRect> boxes;
  forEachRunPiece(layout, text, start, end,
                  [&](PangoLayoutIter* iter, PangoLayoutRun*, const PangoRectangle& logical, int left, int width) {
                    double top = fromPango(logical.y), height = fromPango(logical.height);
                    // Runs on one line can differ in height when fonts are mixed. Taking the
                    // line's top and height gives the selection an even band.
                    if (wholeLine) {
                      PangoRectangle line;
                      pango_layout_iter_get_line_extents(iter, nullptr, &line);
                      top = fromPango(line.y);
                      height = fromPango(line.height);
                    }
                    boxes.push_back(KitRect{fromPango(left), top, fromPango(width), height});
                  });
  return boxes;
}

// The hovered link's underline, drawn where its font puts one: over the
// laid-out text, so hovering never lays the text out again.
void paintUnderline(cairo_t* cr, PangoLayout* layout, const std::string& text, std::size_t start, std::size_t end,
                    double x, double y) {
  forEachRunPiece(layout, text, start, end,
                  [&](PangoLayoutIter* iter, PangoLayoutRun* run, const PangoRectangle&, int left, int width) {
                    // Asked per run, because a link can span several fonts, for instance where a
                    // fallback font supplies some characters.
                    const PangoFontMetricsPtr metrics(pango_font_get_metrics(run->item->analysis.font, nullptr));
                    const double thickness =
                        std::max(1.0, fromPango(pango_font_metrics_get_underline_thickness(metrics.get())));
                    // Pango gives the position as a height above the baseline, negative for a line
                    // below it. So -1.5 becomes 1.5 below, and the max() that follows keeps the
                    // line at least 1 away from the text.
                    const double below = -fromPango(pango_font_metrics_get_underline_position(metrics.get()));
                    const double baseline = fromPango(pango_layout_iter_get_baseline(iter));
                    cairo_rectangle(cr, x + fromPango(left), y + baseline + std::max(1.0, below), fromPango(width),
                                    thickness);
                  });
  // The pieces gather in one path and are filled together, in the colour the caller has set.
  cairo_fill(cr);
}

}  // namespace

// Rectangles in body coordinates, one per run piece, so a range over two lines or two fonts gives
// several. The end is cut to the text and an empty range gives none; an unknown unit index throws.
std::vector<KitRect> MarkdownBodyLayout::textRects(std::size_t unitIndex, std::size_t start, std::size_t end) const {
  const auto& unit = *units_.at(unitIndex);
  auto rects = rangeBoxes(unit.layout.get(), unit.text, start, std::min(end, unit.text.size()), false);
  for (auto& rect : rects) {
    rect.x += unit.x;
    rect.y += unit.y;
  }
  return rects;
}

std::vector<KitRect> MarkdownBodyLayout::chipRects(std::size_t unitIndex) const {
  std::vector<KitRect> rects;
  const auto& unit = *units_.at(unitIndex);
  // Uses the same ranges and merging as paint(), so these rectangles match the chips drawn; change
  // the two together.
  for (const auto& range : collectChipRanges(*unit.rich)) {
    for (auto rect : mergeChipBoxes(rangeBoxes(unit.layout.get(), unit.text, range.start, range.end, false))) {
      rect.x += unit.x;
      rect.y += unit.y;
      rects.push_back(rect);
    }
  }
  return rects;
}

// Paints back to front: block fill and borders, quote bars, marker or checkbox, table grid, chips,
// selection, text, link underline and inline boxes. Moving a step can hide another, such as a chip
// filled after its text. The context's origin must be the body's top left corner.
void MarkdownBodyLayout::paint(cairo_t* cr, const PaintOptions& options) const {
  const auto& blocks = document_->blocks;
  // The fallback draws nothing, because paintSide() skips it; it only spares the loop a check for
  // a missing bar.
  const auto bar = sheet_.blockQuoteDecoration.left.value_or(BorderSide{2, 0});
  const double quoteStep = bar.width + sheet_.blockQuotePadding.left;
  double previousBottom = 0;
  int previousDepth = 0;
  // A long body in a scroller is painted only where it shows.
  double clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
  cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const auto& block = blocks[b];
    const auto& placed = placed_[b];
    const auto& box = placed.box;
    // Chips reach a little past their text; quote bars up through the gap.
    const double paintedTop = (b > 0 && block.quoteDepth > 0 ? std::min(previousBottom, box.y) : box.y) - 2;
    if (paintedTop > clipBottom || box.y + box.height + 2 < clipTop) {
      // A skipped block must still be remembered, or the quote bars of the next visible one would
      // start from a stale bottom and depth.
      previousDepth = block.quoteDepth;
      previousBottom = box.y + box.height;
      continue;
    }
    cairo_save(cr);
    if (block.decoration) {
      const auto& d = *block.decoration;
      if (d.fill) {
        setSourceArgb(cr, *d.fill);
        roundedRectangle(cr, box, d.cornerRadius);
        cairo_fill(cr);
      }
      paintSide(cr, d.top, KitRect{box.x, box.y, box.width, d.top ? d.top->width : 0});
      paintSide(cr, d.bottom,
                KitRect{box.x, box.y + box.height - (d.bottom ? d.bottom->width : 0), box.width,
                        d.bottom ? d.bottom->width : 0});
      paintSide(cr, d.left, KitRect{box.x, box.y, d.left ? d.left->width : 0, box.height});
      paintSide(cr, d.right,
                KitRect{box.x + box.width - (d.right ? d.right->width : 0), box.y, d.right ? d.right->width : 0,
                        box.height});
    }
    // Bars of the levels the block shares with the one above run through
    // the gap between them.
    for (int level = 0; level < block.quoteDepth; ++level) {
      // With a block of depth 1 ending at 40 and one of depth 2 starting at 48, the outer bar
      // starts at 40 and closes the gap, while the inner one starts at 48.
      const double top = level < previousDepth && b > 0 ? previousBottom : box.y;
      paintSide(cr, bar, KitRect{level * quoteStep, top, bar.width, box.y + box.height - top});
    }
    previousDepth = block.quoteDepth;
    previousBottom = box.y + box.height;

    if (placed.marker) {
      cairo_move_to(cr, placed.markerBox.x, placed.markerBox.y);
      pango_cairo_show_layout(cr, placed.marker.get());
    }
    if (block.checkbox) {
      const auto& c = placed.checkboxBox;
      // The view may show a state that differs from the document's. Without a callback, a render
      // index or an answer from it, the document's own value is drawn.
      std::optional<bool> shown;
      if (options.checkboxShown && block.checkboxRenderIndex) shown = options.checkboxShown(*block.checkboxRenderIndex);
      paintMarkdownIcon(cr, taskCheckboxIcon(shown.value_or(*block.checkbox), c.width,
                                             block.markerStyle.color.value_or(0xFF000000)),
                        c.x, c.y);
    }

    if (block.role == MarkdownBlockRole::table && !placed.columnWidths.empty()) {
      const auto& border = block.tableBorder;
      const double left = placed.columnLefts.front() - border.width;
      const double right = placed.columnLefts.back() + placed.columnWidths.back();
      const double top = placed.rowTops.empty() ? box.y : placed.rowTops.front() - border.width;
      const double bottom = placed.rowTops.empty() ? box.y : placed.rowTops.back() + placed.rowHeights.back();
      if (border.width > 0) {
        setSourceArgb(cr, border.color);
        cairo_set_line_width(cr, border.width);
        const double half = border.width / 2;
        roundedRectangle(cr, KitRect{left + half, top + half, right - left + half, bottom - top + half},
                         border.outerRadius);
        cairo_stroke(cr);
        // Starts at 1 because the outline covers the outer edge. Each line runs down the middle of
        // the strip before its column: a column at 50 with a border of 2 gets its line at 49.
        for (std::size_t c = 1; c < placed.columnLefts.size(); ++c) {
          cairo_move_to(cr, placed.columnLefts[c] - half, top);
          cairo_line_to(cr, placed.columnLefts[c] - half, bottom + border.width);
        }
        for (std::size_t r = 1; r < placed.rowTops.size(); ++r) {
          cairo_move_to(cr, left, placed.rowTops[r] - half);
          cairo_line_to(cr, right + border.width, placed.rowTops[r] - half);
        }
        cairo_stroke(cr);
      }
    }

    // Code that does not wrap stays inside its fill.
    if (!block.text.softWrap && block.role != MarkdownBlockRole::table) {
      // Set after the marker and checkbox are painted, so neither is cut. The cairo_restore() at
      // the end of the block lifts it again.
      cairo_rectangle(cr, box.x, box.y, box.width, box.height);
      cairo_clip(cr);
    }
    for (std::size_t u = placed.firstUnit; u < placed.firstUnit + placed.unitCount; ++u) {
      const auto& unit = *units_[u];
      for (const auto& range : collectChipRanges(*unit.rich)) {
        setSourceArgb(cr, range.color);
        for (const auto& rect :
             mergeChipBoxes(rangeBoxes(unit.layout.get(), unit.text, range.start, range.end, false))) {
          roundedRectangle(cr, KitRect{rect.x + unit.x, rect.y + unit.y, rect.width, rect.height}, codeChipRadius);
          cairo_fill(cr);
        }
      }
      if (options.selection && !options.selection->empty()) {
        const auto start = options.selection->start(), end = options.selection->end();
        if (u >= start.unit && u <= end.unit) {
          // Only the first and last units are cut. A selection from unit 1, offset 4 to unit 3,
          // offset 2 covers unit 1 from 4 on, all of unit 2 and the first two bytes of unit 3.
          const std::size_t from = u == start.unit ? start.offset : 0;
          const std::size_t to = u == end.unit ? end.offset : unit.text.size();
          setSourceArgb(cr, options.selectionColor);
          for (const auto& rect : rangeBoxes(unit.layout.get(), unit.text, from, to, true)) {
            cairo_rectangle(cr, rect.x + unit.x, rect.y + unit.y, rect.width, rect.height);
          }
          cairo_fill(cr);
        }
      }
      cairo_move_to(cr, unit.x, unit.y);
      pango_cairo_show_layout(cr, unit.layout.get());
      if (options.hoveredLink) {
        for (const auto& run : unit.rich->runs) {
          // Matched by target, so a link split into several styled runs is underlined as a whole,
          // as is another link in the body with the same target.
          if (!run.href || *run.href != *options.hoveredLink) continue;
          setSourceArgb(cr, linkUnderlineColor(run.style.color.value_or(unit.rich->base.color.value_or(0xFF000000))));
          paintUnderline(cr, unit.layout.get(), unit.text, run.start, std::min(run.end, unit.text.size()), unit.x,
                         unit.y);
        }
      }
      if (unit.boxes) {
        // Pango only keeps room for a box through its shape attribute; the box draws its own
        // content here.
        for (const auto& placedBox : boxesOf(u)) placedBox.box->paint(cr, placedBox.bounds);
      }
    }
    cairo_restore(cr);
  }
}

std::vector<MarkdownPlacedBox> MarkdownBodyLayout::boxesOf(std::size_t unitIndex) const {
  const auto& unit = *units_.at(unitIndex);
  if (!unit.boxes) return {};
  if (unit.placedBoxes) return *unit.placedBoxes;
  // Fills a mutable cache from a const method, using the same width the attributes were measured
  // for. layout() and invalidate() clear it, and callers get a copy of the list.
  unit.placedBoxes = placedMarkdownBoxes(unit.layout.get(), *unit.rich, unit.measuredFor, unit.x, unit.y, unitIndex);
  return *unit.placedBoxes;
}

std::vector<MarkdownPlacedBox> placedMarkdownBoxes(PangoLayout* layout, const MarkdownRichText& rich, double available,
                                                   double x, double y, std::size_t unit) {
  std::vector<MarkdownPlacedBox> boxes;
  for (const auto& run : rich.runs) {
    // A run past the end of the text has no character to stand on, so its box is left out.
    if (!run.box || run.start >= rich.text.size()) continue;
    PangoRectangle place;
    pango_layout_index_to_pos(layout, static_cast<int>(run.start), &place);
    const auto size = run.box->measure(available);
    // The line is as tall as its tallest item; the box keeps its own height
    // around the text's middle.
    const PangoLayoutIterPtr iter(pango_layout_get_iter(layout));
    // Steps run by run until the iterator reaches the box's character, so that the baseline read
    // next is that of the box's own line and not of the first.
    while (pango_layout_iter_get_index(iter.get()) < static_cast<int>(run.start) &&
           pango_layout_iter_next_run(iter.get())) {
    }
    const double baseline = fromPango(pango_layout_iter_get_baseline(iter.get()));
    const double middle = textMiddle(pango_layout_get_context(layout), rich.base.merge(run.style));
    // The same centring as in setAttributes(), now from the line's baseline: a baseline at 30, a
    // middle of 4 and a height of 20 put the top at 30 - 4 - 10 = 16. The box pointer is borrowed
    // from the run and must not outlive it.
    boxes.push_back(MarkdownPlacedBox{
        run.box.get(), KitRect{x + fromPango(place.x), y + baseline - middle - size.height / 2, size.width, size.height},
        unit});
  }
  return boxes;
}

std::optional<MarkdownPlacedBox> MarkdownBodyLayout::boxAt(double x, double y) const {
  for (std::size_t u = 0; u < units_.size(); ++u) {
    if (!units_[u]->boxes) continue;
    for (const auto& placed : boxesOf(u)) {
      if (placed.bounds.contains(x, y)) return placed;
    }
  }
  return std::nullopt;
}

// Borrowed pointers in document order, taken from the runs themselves, so this works before the
// first layout(). They stay valid as long as the document keeps its runs.
std::vector<MarkdownInlineBox*> MarkdownBodyLayout::allBoxes() const {
  std::vector<MarkdownInlineBox*> boxes;
  for (const auto& unit : units_) {
    for (const auto& run : unit->rich->runs) {
      if (run.box) boxes.push_back(run.box.get());
    }
  }
  return boxes;
}

void MarkdownBodyLayout::invalidate() {
  // layout() raises its width to at least 1, so -1 never matches and the next call always places
  // everything again. Text and Pango layouts are kept; only the measurements are dropped.
  width_ = -1;
  for (auto& unit : units_) {
    unit->measuredFor = -1;
    unit->unwrappedWidth = -1;
    unit->placedBoxes.reset();
  }
}

KitRect MarkdownBodyLayout::unitBounds(const Unit& unit) const {
  return KitRect{unit.x, unit.y, unit.boxWidth, unit.boxHeight};
}

std::size_t MarkdownBodyLayout::unitNearest(double x, double y) const {
  std::size_t best = 0;
  double bestY = std::numeric_limits<double>::infinity(), bestX = bestY;
  for (std::size_t u = 0; u < units_.size(); ++u) {
    const auto box = unitBounds(*units_[u]);
    const double dy = y < box.y ? box.y - y : (y > box.y + box.height ? y - (box.y + box.height) : 0);
    const double dx = x < box.x ? box.x - x : (x > box.x + box.width ? x - (box.x + box.width) : 0);
    // Vertical distance decides first and horizontal distance only breaks ties, which lets cells
    // of one row compete by x. A point 3 below one block and 5 above the next picks the first,
    // however far to the side it is.
    if (dy < bestY || (dy == bestY && dx < bestX)) {
      best = u;
      bestY = dy;
      bestX = dx;
    }
  }
  // Also 0 when there are no units, so callers must check for that before using the index.
  return best;
}

// Finds the nearest text position for any point, even in a margin or between blocks, which suits
// dragging a selection. linkAt() is stricter and wants the point on the text itself.
std::optional<MarkdownTextPosition> MarkdownBodyLayout::positionAt(double x, double y) const {
  if (units_.empty()) return std::nullopt;
  const std::size_t u = unitNearest(x, y);
  const auto& unit = *units_[u];
  int index = 0, trailing = 0;
  // The result is ignored on purpose: outside the text Pango returns false but still sets the
  // closest index.
  pango_layout_xy_to_index(unit.layout.get(), toPango(x - unit.x), toPango(y - unit.y), &index, &trailing);
  const char* at = unit.text.c_str() + index;
  // `trailing` says how many characters to step when the point is on the far half. On the right
  // half of a two-byte "é" at offset 0, index is 0 and trailing 1, so the position becomes 2.
  for (int i = 0; i < trailing && *at != '\0'; ++i) at = g_utf8_next_char(at);
  return MarkdownTextPosition{u, static_cast<std::size_t>(at - unit.text.c_str())};
}

std::optional<MarkdownLinkHit> MarkdownBodyLayout::linkAt(double x, double y) const {
  for (std::size_t u = 0; u < units_.size(); ++u) {
    const auto& unit = *units_[u];
    if (!unitBounds(unit).contains(x, y)) continue;
    int index = 0, trailing = 0;
    // False means the point is beside the text, such as right of a short last line, where a press
    // must not open the link that ends there.
    if (!pango_layout_xy_to_index(unit.layout.get(), toPango(x - unit.x), toPango(y - unit.y), &index, &trailing)) {
      return std::nullopt;
    }
    for (const auto& run : unit.rich->runs) {
      // The end is exclusive, so a press on the first character after a link misses it, and of two
      // adjoining links only one matches.
      if (run.href && static_cast<std::size_t>(index) >= run.start && static_cast<std::size_t>(index) < run.end) {
        return MarkdownLinkHit{*run.href, run.linkOrdinal, u, run.start};
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<MarkdownBodyLayout::CheckboxHit> MarkdownBodyLayout::checkboxAt(double x, double y) const {
  constexpr double minimumHeight = 28;
  for (std::size_t b = 0; b < placed_.size() && b < document_->blocks.size(); ++b) {
    const auto& block = document_->blocks[b];
    if (!block.checkbox || !block.checkboxRenderIndex) continue;
    const KitRect& glyph = placed_[b].checkboxBox;
    const double height = std::max(glyph.height, minimumHeight);
    // The target is larger than the glyph: 3 more on each side and at least 28 high, centred on
    // it. A 13 wide square at (10, 50) answers from x 7 to 26 and from y 42.5 to 70.5.
    const KitRect target{glyph.x - markerGap / 2, glyph.y + glyph.height / 2 - height / 2, glyph.width + markerGap,
                         height};
    // Reports the document's value, which can differ from what the checkboxShown callback made
    // paint() draw.
    if (target.contains(x, y)) return CheckboxHit{*block.checkboxRenderIndex, *block.checkbox};
  }
  return std::nullopt;
}

std::optional<double> MarkdownBodyLayout::anchorY(std::string_view id) const {
  for (const auto& unit : units_) {
    for (const auto& anchor : unit->rich->anchors) {
      if (anchor.id != id) continue;
      PangoRectangle place;
      // An anchor may stand at or past the end of its text; it is then placed at the end. When an
      // id occurs twice, the first one in the body wins.
      pango_layout_index_to_pos(unit->layout.get(), static_cast<int>(std::min(anchor.offset, unit->text.size())),
                                &place);
      return unit->y + fromPango(place.y);
    }
  }
  return std::nullopt;
}

MarkdownBodySelection MarkdownBodyLayout::wholeSelection() const {
  if (units_.empty()) return {};
  return MarkdownBodySelection{{0, 0}, {units_.size() - 1, units_.back()->text.size()}};
}

// Selects the word around a position, or a single character when there is no word. Pango describes
// word limits per character while positions count bytes, so offsets are converted on the way in
// and back on the way out.
MarkdownBodySelection MarkdownBodyLayout::wordAt(MarkdownTextPosition position) const {
  if (position.unit >= units_.size()) return {position, position};
  const auto& unit = *units_[position.unit];
  const char* text = unit.text.c_str();
  int count = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(unit.layout.get(), &count);
  const auto characters = static_cast<int>(characterCount(unit.text));
  const int at = static_cast<int>(g_utf8_pointer_to_offset(text, text + std::min(position.offset, unit.text.size())));
  // Which word each character belongs to (its first character), -1 outside.
  std::vector<int> wordOf(static_cast<std::size_t>(characters) + 1, -1);
  int current = -1;
  for (int i = 0; i <= characters && i < count; ++i) {
    // The end is tested before the start: where one word ends exactly as the next begins, the
    // character belongs to the new word.
    if (attrs[i].is_word_end) current = -1;
    if (attrs[i].is_word_start) current = i;
    wordOf[static_cast<std::size_t>(i)] = current;
  }
  int first = wordOf[static_cast<std::size_t>(at)];
  // A position just behind a word still takes that word. In "a cat", character 5 is the end of the
  // text, so character 4 is looked up and the result is 2 to 5.
  if (first < 0 && at > 0) first = wordOf[static_cast<std::size_t>(at - 1)];
  int last = 0;
  if (first < 0) {
    first = at;
    // At the very end of the text this gives an empty selection instead of reaching past it.
    last = std::min(at + 1, characters);
  } else {
    last = first + 1;
    while (last < characters && last < count && !attrs[last].is_word_end) ++last;
  }
  auto byteOf = [&](int offset) {
    return static_cast<std::size_t>(g_utf8_offset_to_pointer(text, offset) - text);
  };
  return MarkdownBodySelection{{position.unit, byteOf(first)}, {position.unit, byteOf(last)}};
}

// Returns the selected text in pieces with the area each came from: one per block, with all
// selected cells of a table joined into one. Offsets are cut to each unit's text, so a selection
// reaching too far is tolerated at its end.
std::vector<SelectedFragment> MarkdownBodyLayout::selectedFragments(const MarkdownBodySelection& selection) const {
  std::vector<SelectedFragment> fragments;
  if (selection.empty() || units_.empty()) return fragments;
  const auto start = selection.start(), end = selection.end();
  const std::size_t lastUnit = std::min(end.unit, units_.size() - 1);
  for (std::size_t u = start.unit; u <= lastUnit; ++u) {
    const auto& unit = *units_[u];
    const std::size_t from = u == start.unit ? std::min(start.offset, unit.text.size()) : 0;
    const std::size_t to = u == end.unit ? std::min(end.offset, unit.text.size()) : unit.text.size();
    std::string part = to > from ? unit.text.substr(from, to - from) : std::string();
    if (unit.boxes && to > from) {
      // Each box's character copies as the box's own text, last first so the
      // earlier offsets hold.
      for (auto run = unit.rich->runs.rbegin(); run != unit.rich->runs.rend(); ++run) {
        // Only a box wholly inside the selection is replaced; the offsets are relative to `from`,
        // where `part` begins.
        if (!run->box || run->start < from || run->end > to) continue;
        part.replace(run->start - from, run->end - run->start, run->box->plainText());
      }
    }
    // `u > start.unit` ensures that the previous unit was visited, so the last fragment really is
    // this table's.
    const bool sameTable = !fragments.empty() && unit.row >= 0 && u > start.unit && units_[u - 1]->block == unit.block;
    if (sameTable) {
      // Cells "a" and "b" in one row and "c" in the next become "a\tb\nc".
      fragments.back().text += (units_[u - 1]->row == unit.row ? "\t" : "\n") + part;
      continue;
    }
    const auto& box = placed_[unit.block].box;
    fragments.push_back(
        SelectedFragment{std::move(part), unit.row >= 0 ? box : unitBounds(unit)});
  }
  return fragments;
}

std::string MarkdownBodyLayout::selectedText(const MarkdownBodySelection& selection) const {
  return joinSelectedFragments(selectedFragments(selection));
}

KitRect MarkdownBodyLayout::caretRect(MarkdownTextPosition position) const {
  if (position.unit >= units_.size()) return {};
  const auto& unit = *units_[position.unit];
  PangoRectangle place;
  pango_layout_index_to_pos(unit.layout.get(), static_cast<int>(std::min(position.offset, unit.text.size())), &place);
  // A caret has no width. Its x is the leading edge of the character, which in right-to-left text
  // is the right side.
  return KitRect{unit.x + fromPango(place.x), unit.y + fromPango(place.y), 0, fromPango(place.height)};
}

std::size_t MarkdownBodyLayout::characterOffsetOf(MarkdownTextPosition position) const {
  // A unit past the last one counts as the end of the whole text.
  if (position.unit >= units_.size()) return characterCount(accessibleText_);
  const auto& text = units_[position.unit]->text;
  // The unit's start already includes the separators before it: in "ab\tc", offset 1 in the second
  // unit is 3 + 1 = 4.
  return unitCharacterStarts_[position.unit] +
         characterCount(std::string_view(text).substr(0, std::min(position.offset, text.size())));
}

MarkdownTextPosition MarkdownBodyLayout::positionOfCharacter(std::size_t characterOffset) const {
  if (units_.empty()) return {};
  // Finds the last unit that starts at or before the offset. The first start is 0, so there always
  // is one and the subtraction below cannot wrap around.
  auto after = std::upper_bound(unitCharacterStarts_.begin(), unitCharacterStarts_.end(), characterOffset);
  const auto u = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, after - unitCharacterStarts_.begin() - 1));
  const auto& text = units_[u]->text;
  // With "ab\tc" and starts 0 and 3, offset 2 is the end of "ab", just before the tab. Offset 9 is
  // cut to the end of "c".
  const auto within = std::min(characterOffset - unitCharacterStarts_[u], characterCount(text));
  const char* at = g_utf8_offset_to_pointer(text.c_str(), static_cast<glong>(within));
  return MarkdownTextPosition{u, static_cast<std::size_t>(at - text.c_str())};
}

const MarkdownRichText& MarkdownBodyLayout::unitText(std::size_t unit) const { return *units_.at(unit)->rich; }

std::size_t MarkdownBodyLayout::unitCharacterStart(std::size_t unit) const { return unitCharacterStarts_.at(unit); }

MarkdownBodyLayout::UnitPlacement MarkdownBodyLayout::unitPlacement(std::size_t unit) const {
  const auto& placed = *units_.at(unit);
  // The layout is lent, not handed over: the body still owns it, and x and y hold only until the
  // next layout().
  return {placed.layout.get(), placed.x, placed.y};
}

GObjectPtr<PangoLayout> newMarkdownRichTextLayout(cairo_t* cr, const MarkdownRichText& rich, double available) {
  // The repaired string is temporary, which is fine because the layout copies it. Pass the same
  // `available` to placedMarkdownBoxes(), or the boxes won't match the room kept here.
  return layoutOf(cr, repairedForLayout(rich.text), rich, available);
}

bool hasMarkdownBoxes(const MarkdownRichText& rich) { return hasBoxes(rich); }

}  // namespace vessa
