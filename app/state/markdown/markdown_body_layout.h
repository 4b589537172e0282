#pragma once

#include <algorithm>
#include <compare>
#include <functional>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory/gobject_ptr.h"
#include "state/kit/kit_paint.h"
#include "state/markdown/chat_markdown_style.h"
#include "state/markdown/line_aware_selection.h"
#include "state/markdown/markdown_render_document.h"

namespace vessa {

// A place between two characters of a body: the piece of text (a block, or
// one cell of a table, in reading order) and a UTF-8 byte offset in it.
struct MarkdownTextPosition {
  std::size_t unit = 0;
  std::size_t offset = 0;
  auto operator<=>(const MarkdownTextPosition&) const = default;
};

// From where the selection began to where it is now; either way round.
struct MarkdownBodySelection {
  MarkdownTextPosition anchor;
  MarkdownTextPosition focus;
  MarkdownTextPosition start() const { return std::min(anchor, focus); }
  MarkdownTextPosition end() const { return std::max(anchor, focus); }
  bool empty() const { return anchor == focus; }
  bool operator==(const MarkdownBodySelection&) const = default;
};

// What a point of the body holds of a link.
struct MarkdownLinkHit {
  std::string href;
  std::optional<int> ordinal;
  std::size_t unit = 0;
  std::size_t runStart = 0;
  bool operator==(const MarkdownLinkHit&) const = default;
};

// Where the layout put an inline box, in body coordinates.
struct MarkdownPlacedBox {
  MarkdownInlineBox* box = nullptr;
  KitRect bounds;
  std::size_t unit = 0;
};

// A body of blocks laid out for one width: one Pango layout per block and
// per table cell, placed top to bottom. Paints on any Cairo context, answers
// where text, links and anchors are, and what a selection copies. The
// quote bars and their step come from the sheet the document was built with.
class MarkdownBodyLayout {
 public:
  MarkdownBodyLayout(std::shared_ptr<const MarkdownRenderDocument> document, const MarkdownStyleSheet& sheet);
  ~MarkdownBodyLayout();
  MarkdownBodyLayout(const MarkdownBodyLayout&) = delete;
  MarkdownBodyLayout& operator=(const MarkdownBodyLayout&) = delete;

  // Lays the blocks out `width` wide (again only when the width changed) and
  // answers the height they take.
  double layout(double width);
  double width() const { return width_; }
  // The width at which nothing wraps; lays the body out at it.
  double naturalWidth();
  double height() const { return height_; }
  const MarkdownRenderDocument& document() const { return *document_; }

  struct PaintOptions {
    std::optional<MarkdownBodySelection> selection;
    Argb selectionColor = 0x663584E4;
    // The state a task checkbox shows, by its place in building order;
    // unset or none paints the markdown's state.
    std::function<std::optional<bool>(int renderIndex)> checkboxShown;
    // Every run leading here is underlined, as a hovered link is.
    std::optional<std::string> hoveredLink;
  };
  // Decorations, then code chips and the selection behind the glyphs, then
  // the text; the body's top left corner at the origin.
  void paint(cairo_t* cr, const PaintOptions& options) const;

  // The text position nearest to a point (for presses and drags, anywhere
  // in or around the body); none for a body without text.
  std::optional<MarkdownTextPosition> positionAt(double x, double y) const;
  // The link under a point, only when the point is on its glyphs' line.
  std::optional<MarkdownLinkHit> linkAt(double x, double y) const;
  // A task checkbox under a point, hit-testing a box at least 28 high
  // around its glyph; the answer is its place in building order and the
  // markdown's state.
  struct CheckboxHit {
    int renderIndex = 0;
    bool checked = false;
    bool operator==(const CheckboxHit&) const = default;
  };
  std::optional<CheckboxHit> checkboxAt(double x, double y) const;
  // The top of the line an anchor sits on, none for an unknown id.
  std::optional<double> anchorY(std::string_view id) const;

  MarkdownBodySelection wholeSelection() const;
  // The word around a position (a lone character when it is not in a word).
  MarkdownBodySelection wordAt(MarkdownTextPosition position) const;
  // One fragment per block touched, in reading order: a table's cells by
  // tabs and its rows by line feeds, placed where the block is.
  std::vector<SelectedFragment> selectedFragments(const MarkdownBodySelection& selection) const;
  std::string selectedText(const MarkdownBodySelection& selection) const;
  // The rectangle of the line a position sits on: x at the position.
  KitRect caretRect(MarkdownTextPosition position) const;

  // The whole body as one text for assistive technologies (the same as
  // copying all), and the conversion between its character offsets and
  // text positions.
  const std::string& accessibleText() const { return accessibleText_; }
  std::size_t characterOffsetOf(MarkdownTextPosition position) const;
  MarkdownTextPosition positionOfCharacter(std::size_t characterOffset) const;
  // The runs of the unit holding a character, and the text of that unit.
  std::size_t unitCount() const { return units_.size(); }
  const MarkdownRichText& unitText(std::size_t unit) const;
  // The unit's first character in the accessible text.
  std::size_t unitCharacterStart(std::size_t unit) const;
  // The unit's Pango layout (owned by the body) and its top left corner in
  // the body, for a view that places something beside its last line.
  struct UnitPlacement {
    PangoLayout* layout = nullptr;
    double x = 0, y = 0;
  };
  UnitPlacement unitPlacement(std::size_t unit) const;

  // The boxes drawn in a unit's lines, and the box under a point.
  std::vector<MarkdownPlacedBox> boxesOf(std::size_t unit) const;
  std::optional<MarkdownPlacedBox> boxAt(double x, double y) const;
  // Every box of the body, for a view to hear when one changes.
  std::vector<MarkdownInlineBox*> allBoxes() const;
  // A box changed its size: the next `layout` measures again.
  void invalidate();

  // The boxes covering bytes [start, end) of a unit's text, one per run,
  // in body coordinates.
  std::vector<KitRect> textRects(std::size_t unit, std::size_t start, std::size_t end) const;

  // The chip rectangles painted for a block's inline code (tests and
  // goldens check them), in body coordinates.
  std::vector<KitRect> chipRects(std::size_t unit) const;

 private:
  struct Unit;
  struct Placed;
  void buildUnits();
  void placeTable(std::size_t blockIndex, Placed& placed, double left, double width);
  std::size_t unitNearest(double x, double y) const;
  KitRect unitBounds(const Unit& unit) const;

  std::shared_ptr<const MarkdownRenderDocument> document_;
  MarkdownStyleSheet sheet_;
  ScratchContext scratch_;
  std::vector<std::unique_ptr<Unit>> units_;
  std::vector<Placed> placed_;
  std::string accessibleText_;
  std::vector<std::size_t> unitCharacterStarts_;
  double width_ = -1;
  double height_ = 0;
};

// The text with every byte of broken UTF-8 replaced by "?" in place: Pango
// would replace such bytes itself and move every later offset.
std::string repairedForLayout(std::string_view text);

// A Pango layout of a rich text alone (repaired, attributes, never markup),
// owned by the caller; table cards lay their cells out with it. Its boxes
// take the room they ask for in a line `available` wide.
GObjectPtr<PangoLayout> newMarkdownRichTextLayout(cairo_t* cr, const MarkdownRichText& rich, double available = 0);
bool hasMarkdownBoxes(const MarkdownRichText& rich);
// Where such a layout puts the boxes of `rich`, its top left corner at
// (x, y); `unit` is passed on to the answers.
std::vector<MarkdownPlacedBox> placedMarkdownBoxes(PangoLayout* layout, const MarkdownRichText& rich, double available,
                                                   double x, double y, std::size_t unit = 0);

}  // namespace vessa
