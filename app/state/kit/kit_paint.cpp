/*
 * Lays out text with Pango and draws text, rounded shapes, borders and soft shadows with Cairo. A
 * KitText is set up first (text, then width and centring) and measured or painted after that,
 * since a measurement reads the layout as it stands. The border and the shadow build their shapes
 * with roundedRectangle, which only leaves a path for its caller to fill or stroke, and take their
 * colour through setSourceArgb.
 */
#include "state/kit/kit_paint.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "state/kit/pango_owned.h"

namespace vessa {

KitText::KitText(cairo_t* cr, std::string_view text, const KitTextStyle& style) : layout_(pango_cairo_create_layout(cr)) {
  const PangoFontDescriptionPtr font(pango_font_description_new());
  pango_font_description_set_family(font.get(), style.family.c_str());
  // Pango counts in 1/1024 of a pixel here, so size 14 is passed as 14336.
  pango_font_description_set_absolute_size(font.get(), style.size * PANGO_SCALE);
  pango_font_description_set_weight(font.get(), static_cast<PangoWeight>(style.weight));
  pango_layout_set_font_description(layout_.get(), font.get());
  if (style.lineHeight > 0) {
    // Every line box, the first one too, as a design's line height means it.
    const PangoAttrListPtr attributes(pango_attr_list_new());
    // The height is a multiple of the size: 1.5 at size 14 is 21 px, or 21504 Pango units. The
    // list takes over the new attribute, so it is not freed here.
    pango_attr_list_insert(attributes.get(), pango_attr_line_height_new_absolute(static_cast<int>(
                                                 std::lround(style.lineHeight * style.size * PANGO_SCALE))));
    pango_layout_set_attributes(layout_.get(), attributes.get());
  }
  // The length is passed because a string_view need not end in a null byte.
  pango_layout_set_text(layout_.get(), text.data(), static_cast<int>(text.size()));
}

KitText KitText::icon(cairo_t* cr, KitIcon icon, double size) {
  KitTextStyle style{std::string(kitIconFontFamily), size, 400};
  return KitText(cr, kitIconText(icon), style);
}

void KitText::setWidth(double width, int maxLines) {
  // Pango takes a negative width as "do not wrap", so a negative one is raised to 0 first.
  pango_layout_set_width(layout_.get(), static_cast<int>(std::max(0.0, width) * PANGO_SCALE));
  pango_layout_set_wrap(layout_.get(), PANGO_WRAP_WORD_CHAR);
  if (maxLines > 0) {
    // A negative height is a line limit to Pango, counted for each paragraph: -2 keeps two lines.
    // It acts only while ellipsizing is on.
    pango_layout_set_height(layout_.get(), -maxLines);
    pango_layout_set_ellipsize(layout_.get(), PANGO_ELLIPSIZE_END);
  }
}

void KitText::setCentered() { pango_layout_set_alignment(layout_.get(), PANGO_ALIGN_CENTER); }

double KitText::width() const {
  PangoRectangle logical;
  pango_layout_get_extents(layout_.get(), nullptr, &logical);
  // A wrapped layout is as wide as its set width when centred; its ink
  // starts at the logical x.
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

double KitText::height() const {
  PangoRectangle logical;
  pango_layout_get_extents(layout_.get(), nullptr, &logical);
  return static_cast<double>(logical.height) / PANGO_SCALE;
}

int KitText::lineCount() const { return pango_layout_get_line_count(layout_.get()); }

void KitText::paint(cairo_t* cr, double x, double y, Argb color, double opacity) const {
  PangoRectangle logical;
  pango_layout_get_extents(layout_.get(), nullptr, &logical);
  cairo_save(cr);
  setSourceArgb(cr, color, opacity);
  // The logical box of a centred layout can start right of its origin. If it starts 20 px in, the
  // origin moves to x - 20, so the text itself begins at x.
  cairo_move_to(cr, x - static_cast<double>(logical.x) / PANGO_SCALE, y);
  pango_cairo_show_layout(cr, layout_.get());
  cairo_restore(cr);
}

namespace {

// The context holds its surface.
CairoPtr scratchOnOnePixel() {
  const CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  return CairoPtr(cairo_create(surface.get()));
}

}  // namespace

ScratchContext::ScratchContext() : ScratchContext(scratchOnOnePixel()) {}

// Members are initialised in the order the class declares them, cr before owned_, so the raw
// pointer is read before the move. Keep that order.
ScratchContext::ScratchContext(CairoPtr context) : cr(context.get()), owned_(std::move(context)) {}

// `opacity` scales the colour's own alpha: 0x80 at 0.5 comes out near 0.25.
void setSourceArgb(cairo_t* cr, Argb color, double opacity) {
  cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                        ((color >> 24) & 0xFF) / 255.0 * opacity);
}

// Replaces the alpha instead of scaling it: 0xFF112233 at 0.5 gives 0x80112233, as 127.5 rounds to
// 128.
Argb withOpacity(Argb color, double opacity) {
  auto alpha = static_cast<Argb>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
  return (color & 0xFFFFFFu) | alpha << 24;
}

void roundedRectangle(cairo_t* cr, const KitRect& r, double topLeft, double topRight, double bottomRight,
                      double bottomLeft) {
  // Half the shorter side is the most a radius can be before arcs overlap: a 100 by 20 box asked
  // for 16 gets 10, with round ends.
  const double limit = std::min(r.width, r.height) / 2;
  topLeft = std::min(topLeft, limit);
  topRight = std::min(topRight, limit);
  bottomRight = std::min(bottomRight, limit);
  bottomLeft = std::min(bottomLeft, limit);
  // Without a new sub-path, Cairo would draw a line from the current point to the first arc. The
  // arcs then run clockwise from the top right, and Cairo joins them with the straight edges.
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.x + r.width - topRight, r.y + topRight, topRight, -M_PI / 2, 0);
  cairo_arc(cr, r.x + r.width - bottomRight, r.y + r.height - bottomRight, bottomRight, 0, M_PI / 2);
  cairo_arc(cr, r.x + bottomLeft, r.y + r.height - bottomLeft, bottomLeft, M_PI / 2, M_PI);
  cairo_arc(cr, r.x + topLeft, r.y + topLeft, topLeft, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void strokeRoundedBorder(cairo_t* cr, const KitRect& rect, double radius, Argb color, double width) {
  if (width <= 0 || rect.width <= 0 || rect.height <= 0) return;
  // Cairo centres a stroke on its path, so the path moves in by half the width. A 2 px border on
  // 100 by 40 with radius 8 follows a 98 by 38 path with radius 7, and its outer edge meets the
  // rect.
  const double inset = width / 2;
  cairo_save(cr);
  setSourceArgb(cr, color);
  cairo_set_line_width(cr, width);
  roundedRectangle(cr, KitRect{rect.x + inset, rect.y + inset, rect.width - width, rect.height - width},
                   std::max(0.0, radius - inset));
  cairo_stroke(cr);
  cairo_restore(cr);
}

void paintSoftShadow(cairo_t* cr, const KitRect& rect, double topRadius, double bottomRadius, Argb color,
                     double alpha, double blur, double spread) {
  constexpr int rings = 6;
  // The rings are whole filled shapes, largest first, so their opacity adds up towards `rect`.
  // With blur 12 and spread 0 they reach 12, 10, 8, 6, 4 and 2 px out. The area of `rect` is
  // filled as well, so the shadow goes down before the box that casts it.
  for (int ring = rings; ring >= 1; --ring) {
    const double grow = spread + blur * ring / rings;
    const KitRect out{rect.x - grow, rect.y - grow, rect.width + 2 * grow, rect.height + 2 * grow};
    roundedRectangle(cr, out, topRadius + grow, topRadius + grow, bottomRadius + grow, bottomRadius + grow);
    setSourceArgb(cr, color, alpha / rings * 1.6);
    cairo_fill(cr);
  }
}

}  // namespace vessa
