#pragma once

#include <cairo.h>

#include <optional>
#include <string>

#include "core/providers/listenable.h"
#include "state/kit/kit_paint.h"

namespace vessa {

// Where a press on an inline box was released: in the box's own
// coordinates, and on the screen (root coordinates, for a menu there).
struct MarkdownBoxTap {
  double x = 0, y = 0;
  double windowX = 0, windowY = 0;
  unsigned button = 1;
};

struct MarkdownBoxSize {
  double width = 0;
  double height = 0;
  bool operator==(const MarkdownBoxSize&) const = default;
};

// Something drawn in a line of text as one character: typeset math, an
// image with its caption, a checkbox. The text holds U+FFFC where it sits;
// the body lays the line out around the box's size, its vertical middle on
// the middle of the text, and paints it there. A box that changes (an image
// that loaded, an override that flipped) tells its listeners, and the view
// lays its body out again.
class MarkdownInlineBox : public Listenable {
 public:
  ~MarkdownInlineBox() override = default;

  // The size in a line `available` wide (an image with a width ratio takes
  // its share of it); the view asks again when the width changes.
  virtual MarkdownBoxSize measure(double available) const = 0;
  // `bounds` is where the layout placed the box, in the painted surface's
  // coordinates.
  virtual void paint(cairo_t* cr, const KitRect& bounds) const = 0;
  // What copying the box gives, and what assistive technologies read.
  virtual std::string plainText() const = 0;
  virtual std::optional<std::string> accessibleLabel() const { return std::nullopt; }
  // Whether a press acts on the box (it shows the hand pointer); a tap on
  // such a box goes to it and does not start a selection.
  virtual bool clickable() const { return false; }
  // A press released on the box without a drag; true when the box acted.
  virtual bool tap(const MarkdownBoxTap&) { return false; }

 protected:
  // Size or look changed.
  void changed() { notifyListeners(); }
};

}  // namespace vessa
