/*
 * Draws one attachment tile and the strip's count line with cairo, from values alone and without
 * keeping state between calls. A tile is built in layers: a rounded clip, the background, a file
 * body or picture, then for pending tiles a veil with an error icon or progress ring. The clip is
 * then lifted, and the frame and remove button go on top. The helpers work in tile coordinates
 * with the origin at the top left, so a caller must translate the context first.
 */
#include "state/composer/attachments/composer_attachment_tile_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "state/kit/kit_paint.h"
#include "state/kit/pulse/pulse_painter.h"

namespace vessa {
namespace {

constexpr double kRadius = 12;
constexpr Argb kWhite = 0xFFFFFFFF;

KitTextStyle smallLabel(const AppTheme& theme, int weight = 500) { return {theme.fontFamily, 11, weight, 0}; }

void paintCentredIcon(cairo_t* cr, KitIcon icon, double size, Argb color, double centreX, double centreY) {
  const auto glyph = KitText::icon(cr, icon, size);
  glyph.paint(cr, centreX - glyph.width() / 2, centreY - glyph.height() / 2, color);
}

void paintCover(cairo_t* cr, cairo_surface_t* surface) {
  const double width = cairo_image_surface_get_width(surface);
  const double height = cairo_image_surface_get_height(surface);
  // Cairo reports a size of 0 for a surface that is not an image surface or is in error; leaving
  // here avoids dividing by it.
  if (width <= 0 || height <= 0) return;
  // The larger ratio fills both sides and lets the longer one overflow. A 144 × 96 picture has
  // ratios 0.5 and 0.75, so it is drawn at 108 × 72 and shifted by -18 across; the caller's clip
  // cuts off the overflow.
  const double scale = std::max(kComposerTileSize / width, kComposerTileSize / height);
  cairo_save(cr);
  cairo_translate(cr, (kComposerTileSize - width * scale) / 2, (kComposerTileSize - height * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, surface, 0, 0);
  // The filter belongs to the source pattern, so it has to be set after the call above has
  // installed a new one.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Document icon, the extension label when given, then the name, as one
// column centred in the tile's padded box.
void paintFileBody(cairo_t* cr, const std::string& name, const std::string& extensionLabel, const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  constexpr double left = 6, top = 8, right = 6, bottom = 6;
  // The name stays clear of the remove button.
  const double nameWidth = kComposerTileSize - left - right - 12;
  const auto icon = KitText::icon(cr, KitIcon::description, 22);
  std::optional<KitText> label;
  if (!extensionLabel.empty()) {
    label.emplace(cr, extensionLabel, smallLabel(theme, 600));
    label->setWidth(kComposerTileSize - left - right, 1);
    label->setCentered();
  }
  KitText nameText(cr, name, {theme.fontFamily, 9, 400, 1.1});
  nameText.setWidth(nameWidth, 1);
  nameText.setCentered();
  // These gaps, 2 above the label and 1 above the name, must match the steps y takes below, or the
  // column is no longer centred. With heights 22, 14 and 11 the sum is 50; the box is 58 high, so
  // y starts at 8 + 4 = 12.
  const double height = icon.height() + (label ? 2 + label->height() : 0) + 1 + nameText.height();
  const double boxHeight = kComposerTileSize - top - bottom;
  double y = top + (boxHeight - height) / 2;
  const double centre = left + (kComposerTileSize - left - right) / 2;
  icon.paint(cr, centre - icon.width() / 2, y, scheme.onSurfaceVariant);
  y += icon.height();
  if (label) {
    y += 2;
    label->paint(cr, left, y, scheme.onSurface);
    y += label->height();
  }
  y += 1;
  nameText.paint(cr, left, y, scheme.onSurface, 0.75);
}

void paintPicture(cairo_t* cr, const ComposerTilePicture& picture, const AppTheme& theme) {
  const double centre = kComposerTileSize / 2;
  const auto& scheme = theme.colorScheme;
  switch (picture.state) {
    case ComposerTilePicture::State::decoded:
      // Without a surface the tile just keeps its background.
      if (picture.surface) paintCover(cr, picture.surface.get());
      break;
    case ComposerTilePicture::State::loading:
      cairo_save(cr);
      // Moves the origin to 28, 28, so that the 16-wide spinner has its middle at the tile's
      // centre, 36.
      cairo_translate(cr, centre - 8, centre - 8);
      paintPulseSpinner(cr, 16, scheme.primary, picture.spinnerPhase);
      cairo_restore(cr);
      break;
    case ComposerTilePicture::State::broken:
      paintCentredIcon(cr, KitIcon::brokenImage, 20, scheme.onSurfaceVariant, centre, centre);
      break;
    case ComposerTilePicture::State::undecodable:
      paintCentredIcon(cr, KitIcon::image, 20, scheme.onSurfaceVariant, centre, centre);
      break;
    case ComposerTilePicture::State::none:
      break;
  }
}

void paintProgressRing(cairo_t* cr, double progress) {
  constexpr double size = 24, stroke = 2.5;
  const double centre = kComposerTileSize / 2;
  // A stroke straddles its path, so the radius is 10.75 and the outer edge lands at 12, half of
  // size.
  const double radius = (size - stroke) / 2;
  cairo_save(cr);
  cairo_set_line_width(cr, stroke);
  setSourceArgb(cr, kWhite, 0.28);
  cairo_arc(cr, centre, centre, radius, 0, 2 * std::numbers::pi);
  cairo_stroke(cr);
  const double clamped = std::clamp(progress, 0.0, 1.0);
  if (clamped > 0) {
    setSourceArgb(cr, kWhite);
    // Cairo's angle 0 points right and angles grow clockwise on screen, so a quarter turn back
    // starts the arc at the top. A progress of 0.25 ends it at the right-hand side.
    const double start = -std::numbers::pi / 2;
    cairo_arc(cr, centre, centre, radius, start, start + clamped * 2 * std::numbers::pi);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace

// 72 - 3 - 22 = 47 on both axes: a 22-wide square in the bottom right corner, reaching to 69.
KitRect composerTileRemoveRect() {
  const double origin = kComposerTileSize - kComposerTileRemoveInset - kComposerTileRemoveSize;
  return {origin, origin, kComposerTileRemoveSize, kComposerTileRemoveSize};
}

void paintComposerAttachmentTile(cairo_t* cr, const ComposerAttachmentTile& tile, const ComposerTilePicture& picture,
                                 const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  const KitRect bounds{0, 0, kComposerTileSize, kComposerTileSize};
  cairo_save(cr);
  // The clip cuts background, picture and veil to the rounded corners. It must be lifted by the
  // restore before the frame is stroked, or it would also apply to the frame and the button.
  roundedRectangle(cr, bounds, kRadius);
  cairo_clip(cr);
  setSourceArgb(cr, scheme.surfaceContainer);
  cairo_paint(cr);
  const bool pending = tile.kind == ComposerAttachmentTileKind::pending;
  // A pending image whose bytes are not kept has no picture to draw, so it shows its name like a
  // file, without an extension label.
  if (tile.kind == ComposerAttachmentTileKind::file || (pending && !tile.bytes)) {
    paintFileBody(cr, tile.name, pending ? std::string() : tile.extensionLabel, theme);
  } else {
    paintPicture(cr, picture, theme);
  }
  // The veil covers the content painted so far, so the error icon or ring has to come after it to
  // stay bright.
  if (pending) {
    setSourceArgb(cr, scheme.scrim, 0.42);
    cairo_paint(cr);
    if (tile.failed) {
      paintCentredIcon(cr, KitIcon::errorOutline, 22, scheme.onError, kComposerTileSize / 2, kComposerTileSize / 2);
    } else {
      paintProgressRing(cr, tile.progress);
    }
  }
  cairo_restore(cr);

  // Selection wins over failure when both are set.
  if (tile.selected) {
    strokeRoundedBorder(cr, bounds, kRadius, scheme.primary, 2);
  } else if (pending && tile.failed) {
    strokeRoundedBorder(cr, bounds, kRadius, withOpacity(scheme.error, 0.9), 2);
  } else {
    strokeRoundedBorder(cr, bounds, kRadius, withOpacity(scheme.outline, 0.7), 1);
  }

  // The disc is derived from the same rectangle callers get, so the two cannot drift apart. Its
  // centre is 47 + 11 = 58 on both axes.
  const KitRect remove = composerTileRemoveRect();
  const double removeCentre = remove.x + remove.width / 2;
  // cairo_arc joins a leftover current point to the arc with a line, so the path is emptied first.
  cairo_new_path(cr);
  cairo_arc(cr, removeCentre, removeCentre, remove.width / 2, 0, 2 * std::numbers::pi);
  setSourceArgb(cr, scheme.scrim, tile.kind == ComposerAttachmentTileKind::file ? 0.42 : 0.58);
  cairo_fill(cr);
  paintCentredIcon(cr, KitIcon::close, 15, kWhite, removeCentre, removeCentre);
}

// Measures a single digit on a scratch context, so the height can be asked for before anything is
// painted and does not depend on the label. The 14 is the icon's size and keeps room for it under
// a smaller font.
double composerCountLineHeight(const AppTheme& theme) {
  ScratchContext scratch;
  const KitText label(scratch.cr, "0", smallLabel(theme));
  return std::max(14.0, label.height());
}

void paintComposerCountLine(cairo_t* cr, const ComposerAttachmentCountLine& line, const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  const double height = composerCountLineHeight(theme);
  const auto icon = KitText::icon(cr, line.icon, 14);
  icon.paint(cr, 2, (height - icon.height()) / 2, scheme.onSurfaceVariant);
  const KitText label(cr, line.label, smallLabel(theme));
  // The text starts at 20: the inset of 2, the icon's 14 and a gap of 4.
  label.paint(cr, 2 + 14 + 4, (height - label.height()) / 2, scheme.onSurfaceVariant);
}

}  // namespace vessa
