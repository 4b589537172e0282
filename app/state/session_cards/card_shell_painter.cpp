/*
 * Draws the parts the session cards share in Cairo: the selected background, the pointer ink, the
 * badge with its dot and the activity icon. The painters bracket their changes with save and
 * restore, so the caller's transform, clip and source colour survive each call. An icon with a
 * filter takes a detour: it is drawn into an offscreen image, the image's pixels are recoloured by
 * a matrix, and the result is painted back in place. An icon without one goes straight to the
 * target.
 */
#include "state/session_cards/card_shell_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "theme/cairo_owned.h"
#include "theme/color_scheme.h"

namespace vessa {
namespace {

constexpr double kBadgeRadius = 5;
constexpr double kDotSize = 7;
constexpr double kDotBorder = 1.5;
constexpr double kTerminalGlyph = 13;
constexpr double kRingWidth = 1.5;

// Rounds and clamps before narrowing, as narrowing the rounded value alone would wrap: 261 would
// become 5, here it becomes 255.
std::uint8_t clampChannel(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// Paints `draw` into a group of `size`, filters it and paints it back.
void paintThroughMatrix(cairo_t* cr, double size, const ColorMatrix& matrix,
                        const std::function<void(cairo_t*)>& draw) {
  // Measures how many device pixels one user unit covers, so the group is as sharp as the target:
  // at a display scale of 2 a 20 px icon gets 40 x 40 pixels. The absolute values matter for a
  // turned context, where a quarter turn gives (-1, 1).
  double scaleX = 1, scaleY = 1;
  cairo_user_to_device_distance(cr, &scaleX, &scaleY);
  const double scale = std::max(1.0, std::max(std::abs(scaleX), std::abs(scaleY)));
  // Rounded up so a fractional scale does not cut the last row and column: 20 at 1.33 is 26.6, so
  // 27 pixels.
  const int pixels = static_cast<int>(std::ceil(size * scale));
  const CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels));
  {
    // Done drawing before the matrix reads the pixels.
    const CairoPtr offscreen(cairo_create(surface.get()));
    // Lets `draw` keep its own units, 0 to `size`, whatever the pixel count.
    cairo_scale(offscreen.get(), scale, scale);
    draw(offscreen.get());
  }
  applyColorMatrix(surface.get(), matrix);
  cairo_save(cr);
  // Undoes the group's scale, so the image covers `size` units again under the caller's transform.
  cairo_scale(cr, 1 / scale, 1 / scale);
  cairo_set_source_surface(cr, surface.get(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

// The three colour rows are equal, so the outputs are too, and their weights sum to 1, so white
// stays white.
const ColorMatrix kGreyscaleMatrix = {
    0.2126, 0.7152, 0.0722, 0, 0,  //
    0.2126, 0.7152, 0.0722, 0, 0,  //
    0.2126, 0.7152, 0.0722, 0, 0,  //
    0,      0,      0,      1, 0,
};

const ColorMatrix kFadedMatrix = {
    0.56173, 0.23459, 0.02368, 0, 45.9,  //
    0.06973, 0.72659, 0.02368, 0, 45.9,  //
    0.06973, 0.23459, 0.51568, 0, 45.9,  //
    0,       0,       0,       1, 0,
};

double cardShellRadius(bool selected) { return selected ? kCardSelectedRadius : kCardRadius; }

void paintCardShell(cairo_t* cr, const KitRect& area, bool selected, const ColorScheme& scheme) {
  if (!selected) return;
  cairo_save(cr);
  // A zero container colour counts as not set; painted as it is, it would be fully transparent and
  // the selection would not show.
  setSourceArgb(cr, scheme.primaryContainer != 0 ? scheme.primaryContainer : scheme.primary);
  roundedRectangle(cr, area, kCardSelectedRadius);
  cairo_fill(cr);
  cairo_restore(cr);
}

void paintCardInk(cairo_t* cr, const KitRect& area, bool selected, CardInk ink, const ColorScheme& scheme) {
  if (ink == CardInk::none) return;
  cairo_save(cr);
  setSourceArgb(cr, scheme.onSurface, ink == CardInk::pressed ? kCardPressInkOpacity : kCardHoverInkOpacity);
  roundedRectangle(cr, area, cardShellRadius(selected));
  cairo_fill(cr);
  cairo_restore(cr);
}

void paintAppIconBadge(cairo_t* cr, const std::function<void(cairo_t*, double)>& icon, bool dot,
                       const ColorScheme& scheme) {
  cairo_save(cr);
  roundedRectangle(cr, {0, 0, kAppIconBadgeSize, kAppIconBadgeSize}, kBadgeRadius);
  cairo_clip(cr);
  icon(cr, kAppIconBadgeSize);
  // Drops the clip before the dot, which reaches past the box and would be cut off.
  cairo_restore(cr);
  if (!dot) return;
  cairo_save(cr);
  // 22 + 1 - 3.5 = 19.5, so the dot spans 16 to 23 and its border disc 14.5 to 24.5.
  const double centre = kAppIconBadgeSize + 1 - kDotSize / 2;
  // The wider surface-coloured disc goes first; what the dot leaves uncovered is the ring that
  // sets it off from the icon.
  cairo_arc(cr, centre, centre, kDotSize / 2 + kDotBorder, 0, 2 * M_PI);
  setSourceArgb(cr, scheme.surface);
  cairo_fill(cr);
  cairo_arc(cr, centre, centre, kDotSize / 2, 0, 2 * M_PI);
  setSourceArgb(cr, scheme.primary);
  cairo_fill(cr);
  cairo_restore(cr);
}

void paintTerminalAppIcon(cairo_t* cr, bool attached, const ColorScheme& scheme) {
  paintAppIconBadge(
      cr,
      [&](cairo_t* badge, double size) {
        // A stroke lies half outside its path, so the radius gives up half the ring: 10.25 + 0.75
        // = 11, which just touches the edge of the 22 px box.
        cairo_arc(badge, size / 2, size / 2, (size - kRingWidth) / 2, 0, 2 * M_PI);
        setSourceArgb(badge, scheme.primary);
        cairo_set_line_width(badge, kRingWidth);
        cairo_stroke(badge);
        const auto glyph = KitText::icon(badge, KitIcon::terminal, kTerminalGlyph);
        glyph.paint(badge, (size - glyph.width()) / 2, (size - glyph.height()) / 2, scheme.primary);
      },
      attached, scheme);
}

void applyColorMatrix(cairo_surface_t* surface, const ColorMatrix& m) {
  // Cairo must finish pending drawing before the pixels are touched directly, and must be told
  // afterwards that they changed.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    // The stride is in bytes and may be more than 4 x width, so the row is found from the byte
    // pointer.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = row[x];
      const double a = pixel >> 24;
      // A clear pixel has no straight colour, and dividing by its alpha would be a division by
      // zero. It is left as it is, whatever the matrix's offsets.
      if (a == 0) continue;
      // Cairo keeps colour premultiplied; the matrix works on straight colour.
      const double r = ((pixel >> 16) & 0xFF) * 255.0 / a;
      const double g = ((pixel >> 8) & 0xFF) * 255.0 / a;
      const double b = (pixel & 0xFF) * 255.0 / a;
      const auto channel = [&](int i) { return m[i * 5] * r + m[i * 5 + 1] * g + m[i * 5 + 2] * b + m[i * 5 + 3] * a + m[i * 5 + 4]; };
      const std::uint8_t outA = clampChannel(channel(3));
      // Multiplies by the new alpha; clamping first keeps the colour from exceeding it, as the
      // format requires. Red at alpha 128 is 255 straight, greyscale makes it 54, and 54 * 128 /
      // 255 is stored as 27.
      const auto premultiply = [&](double v) { return static_cast<std::uint32_t>(std::lround(clampChannel(v) * outA / 255.0)); };
      row[x] = (static_cast<std::uint32_t>(outA) << 24) | (premultiply(channel(0)) << 16) |
               (premultiply(channel(1)) << 8) | premultiply(channel(2));
    }
  }
  cairo_surface_mark_dirty(surface);
}

// Null means no filter, and the caller then skips the offscreen group.
const ColorMatrix* colorMatrixOf(CardIconFilter filter) {
  switch (filter) {
    case CardIconFilter::greyscale:
      return &kGreyscaleMatrix;
    case CardIconFilter::faded:
      return &kFadedMatrix;
    case CardIconFilter::none:
      break;
  }
  return nullptr;
}

void paintActivityStateIcon(cairo_t* cr, const CardIconLook& look, const BrandIconChoice& brand,
                            const CardIconMotion& motion, const BrandPictures& pictures, const ColorScheme& scheme) {
  const double size = kActivityIconSize;
  cairo_save(cr);
  // Waiting for input wins over turning and filtering, neither of which is applied to this glyph.
  if (look.needsInput) {
    const auto glyph = KitText::icon(cr, KitIcon::backHand, size);
    // Moves the origin to the middle of the icon, so the glyph grows and shrinks about its centre.
    cairo_translate(cr, size / 2, size / 2);
    cairo_scale(cr, motion.breathScale, motion.breathScale);
    glyph.paint(cr, -glyph.width() / 2, -glyph.height() / 2, scheme.primary, motion.breathOpacity);
    // This branch returns early, so it has to balance the save itself.
    cairo_restore(cr);
    return;
  }
  const auto brandIcon = [&](cairo_t* target) { paintAgentBrandIcon(target, brand, size, pictures); };
  if (look.rotating && motion.turn != 0) {
    // Turns about the centre (10, 10), then moves the origin back so the icon still draws from its
    // top left corner. A `turn` of 0.25 is a quarter turn.
    cairo_translate(cr, size / 2, size / 2);
    cairo_rotate(cr, motion.turn * 2 * M_PI);
    cairo_translate(cr, -size / 2, -size / 2);
  }
  if (const ColorMatrix* matrix = colorMatrixOf(look.filter)) {
    // The group itself is drawn upright; the turn already set on `cr` applies when it is painted
    // back.
    paintThroughMatrix(cr, size, *matrix, brandIcon);
  } else {
    brandIcon(cr);
  }
  cairo_restore(cr);
}

}  // namespace vessa
