#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/memory/gobject_ptr.h"
#include "state/kit/kit_icon.h"
#include "theme/cairo_owned.h"
#include "theme/cam16.h"

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

namespace vessa {

struct KitRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  bool operator==(const KitRect&) const = default;
};

// A text style of the kit: family, size in pixels (not points, so the
// painting does not follow the screen's resolution), weight, and the height
// of every line as a multiple of the size (0: the font's own).
struct KitTextStyle {
  std::string family = "Sans";
  double size = 14;
  int weight = 400;
  double lineHeight = 0;
};

// A Pango layout of one text, owned; measured and painted on any Cairo
// context (layouts made for measuring use a scratch image surface).
class KitText {
 public:
  KitText(cairo_t* cr, std::string_view text, const KitTextStyle& style);
  // An icon glyph of the kit's icon font at `size` pixels.
  static KitText icon(cairo_t* cr, KitIcon icon, double size);
  KitText(KitText&&) noexcept = default;
  KitText(const KitText&) = delete;
  KitText& operator=(const KitText&) = delete;

  // Wraps at `width` (none: one line); `maxLines` > 0 ends in an ellipsis.
  void setWidth(double width, int maxLines = 0);
  void setCentered();
  double width() const;
  double height() const;
  int lineCount() const;
  // Paints with its top left corner at (x, y).
  void paint(cairo_t* cr, double x, double y, Argb color, double opacity = 1) const;

 private:
  explicit KitText(PangoLayout* layout) : layout_(layout) {}
  GObjectPtr<PangoLayout> layout_;
};

// A context to measure with when there is nothing to paint on yet.
class ScratchContext {
 public:
  ScratchContext();
  ScratchContext(const ScratchContext&) = delete;
  ScratchContext& operator=(const ScratchContext&) = delete;

  // Valid for as long as the scratch context lives.
  cairo_t* const cr;

 private:
  explicit ScratchContext(CairoPtr context);
  CairoPtr owned_;
};

void setSourceArgb(cairo_t* cr, Argb color, double opacity = 1);
void roundedRectangle(cairo_t* cr, const KitRect& rect, double topLeft, double topRight, double bottomRight,
                      double bottomLeft);
inline void roundedRectangle(cairo_t* cr, const KitRect& rect, double radius) {
  roundedRectangle(cr, rect, radius, radius, radius, radius);
}
Argb withOpacity(Argb color, double opacity);
// A border of `width` drawn inside `rect`, following its corner radius.
void strokeRoundedBorder(cairo_t* cr, const KitRect& rect, double radius, Argb color, double width);
// A soft edge `spread` plus `blur` pixels around `rect`, built from rings of
// falling opacity: Cairo has no blur, and a few rings read as one at these sizes.
void paintSoftShadow(cairo_t* cr, const KitRect& rect, double topRadius, double bottomRadius, Argb color,
                     double alpha, double blur, double spread);

}  // namespace vessa
