#pragma once

#include <optional>
#include <string>

namespace vessa::ui {

// Where a selection begins (its top) and ends (its bottom), in the widget's
// own coordinates.
struct SelectionEdges {
  double startX = 0, startY = 0, endX = 0, endY = 0;
};

// A widget that paints its text itself and lets `SelectionChipRegion` select
// in it, beside selectable labels and read-only text views.
class SelectableText {
 public:
  virtual ~SelectableText() = default;
  // The plain text selected now; empty without a selection.
  virtual std::string selectedPlainText() const = 0;
  virtual void selectAllText() = 0;
  virtual void clearSelection() = 0;
  virtual std::optional<SelectionEdges> selectionEdges() const = 0;
  // A right click here has a menu of the text's own (a link's), which the
  // region's chips must not cover; in the widget's coordinates.
  virtual bool hasOwnMenuAt(double x, double y) const {
    (void)x;
    (void)y;
    return false;
  }
};

}  // namespace vessa::ui
