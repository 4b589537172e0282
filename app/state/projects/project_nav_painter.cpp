/*
 * Measures and paints the rail's items with Cairo. Heights come from the same text helpers and
 * padding constants that the painters use, so a change to one side must go through those shared
 * pieces or an item outgrows its measured height. Measuring runs on a scratch context; painting
 * draws from the origin of the context it is given, between a save and a restore. Within an item
 * the order is fill, state overlay, then icons and text, so that the overlay tints the fill but
 * not the content.
 */
#include "state/projects/project_nav_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "theme/app_theme.h"

namespace vessa {
namespace {

constexpr double kPaddingX = 10;
constexpr double kPaddingY = 8;
constexpr double kTileRadius = 12;
constexpr double kFolderSize = 18;
constexpr double kFolderGap = 6;
constexpr double kPinSize = 14;
constexpr double kPinGap = 2;
constexpr double kHostLineGap = 2;
constexpr double kAvatarSize = 40;
constexpr double kButtonBoxWidth = 52;
constexpr double kButtonBoxHeight = 32;
constexpr double kButtonIconSize = 22;
constexpr double kLabelGap = 4;
constexpr double kDimmedOpacity = 0.45;

// Layout and painting both build the title here, so the same width gives the same line breaks, two
// lines at the most.
KitText titleText(cairo_t* cr, const std::string& title, const std::string& fontFamily, double width) {
  KitText text(cr, title, KitTextStyle{fontFamily, 13, 500});
  text.setWidth(width, 2);
  return text;
}

KitText hostLineText(cairo_t* cr, const std::string& hostLine, const std::string& fontFamily, double width) {
  KitText text(cr, hostLine, KitTextStyle{fontFamily, 11, 400});
  text.setWidth(width, 1);
  return text;
}

constexpr double kCaptionSize = 12;
constexpr double kSmallestCaptionSize = 9;

// A word wider than the rail would break inside itself ("Anmeld-en"); such a
// caption is set smaller until its widest word fits, down to a floor. Each
// size is measured: hinted glyphs do not shrink in proportion, so a size
// scaled from the full one can still be a pixel too wide.
double captionSize(cairo_t* cr, const std::string& label, const std::string& fontFamily, double width) {
  // Measures each word by itself at one size and returns the widest. An empty label gives 0 and so
  // fits at the full size.
  auto widestAt = [&](double size) {
    double widest = 0;
    std::size_t start = 0;
    while (start < label.size()) {
      auto end = label.find(' ', start);
      if (end == std::string::npos) end = label.size();
      // Two spaces in a row give an empty piece, which is skipped.
      if (end > start) {
        widest = std::max(widest, KitText(cr, std::string_view(label).substr(start, end - start),
                                          KitTextStyle{fontFamily, size, 500})
                                      .width());
      }
      // Steps over the space. After the last word `end` is the label's size, so `start` passes it
      // and the loop ends.
      start = end + 1;
    }
    return widest;
  };
  // Tries 12, 11.5 and so on down to 9.5. Steps of 0.5 are exact in a double, so the loop ends
  // cleanly at the floor.
  for (double size = kCaptionSize; size > kSmallestCaptionSize; size -= 0.5) {
    if (widestAt(size) <= width) return size;
  }
  // The floor is returned unmeasured: at 9 a very long word may still be wider than the rail.
  return kSmallestCaptionSize;
}

// A label under an icon or avatar: two centred lines at the most.
KitText caption(cairo_t* cr, const std::string& label, const std::string& fontFamily, double width) {
  KitText text(cr, label, KitTextStyle{fontFamily, captionSize(cr, label, fontFamily, width), 500});
  text.setWidth(width, 2);
  text.setCentered();
  return text;
}

// The height of an icon or avatar of `artHeight` over its caption.
double captionedHeight(const std::string& label, double artHeight, double width, const std::string& fontFamily) {
  ScratchContext scratch;
  const auto text = caption(scratch.cr, label, fontFamily, width - 2 * kPaddingX);
  // Rounded up so that a fractional text height is not cut off. A button whose caption is 15.2
  // high takes 8 + 32 + 4 + 15.2 + 8 = 67.2, so 68.
  return std::ceil(kPaddingY + artHeight + kLabelGap + text.height() + kPaddingY);
}

void paintCaptionBelow(cairo_t* cr, const std::string& label, double artHeight, double width,
                       const std::string& fontFamily, Argb color) {
  // Must use the same inner width as captionedHeight; another width could choose another font size
  // or wrap to more lines than were measured.
  const auto text = caption(cr, label, fontFamily, width - 2 * kPaddingX);
  // Painting starts at the widest line, so the block is centred here.
  text.paint(cr, (width - text.width()) / 2, kPaddingY + artHeight + kLabelGap, color);
}

void paintOverlay(cairo_t* cr, const KitRect& area, double radius, const ProjectNavPaintState& state,
                  const ColorScheme& scheme) {
  const auto opacity = projectNavOverlayOpacity(state);
  // Tests whether there is an overlay at all, not whether its opacity is above zero.
  if (!opacity) return;
  setSourceArgb(cr, scheme.onSurface, *opacity);
  roundedRectangle(cr, area, radius);
  cairo_fill(cr);
}

// A soft shadow: a few widening rings, fainter outwards.
void paintSoftShadow(cairo_t* cr, const KitRect& box, double radius, Argb shadow) {
  // The rings are filled shapes that overlap, so their opacity adds up inwards. With an opaque
  // shadow colour the outermost pixel gets 0.06, the next about 0.12 and the innermost about 0.17.
  for (int ring = 3; ring >= 1; --ring) {
    const double spread = ring;
    setSourceArgb(cr, shadow, 0.06);
    // The extra 1 moves the shadow down: the widest ring reaches 2 above the box and 4 below it,
    // which stays inside the vertical padding of 8.
    roundedRectangle(cr, {box.x - spread, box.y - spread + 1, box.width + 2 * spread, box.height + 2 * spread},
                     radius + spread);
    cairo_fill(cr);
  }
}

}  // namespace

// The order of the checks decides which state wins; opacities are not added. An item both hovered
// and pressed gets 0.12.
std::optional<double> projectNavOverlayOpacity(const ProjectNavPaintState& state) {
  if (state.pressed) return 0.12;
  if (state.focused) return 0.10;
  if (state.hovered) return 0.08;
  return std::nullopt;
}

// Places the parts from left to right, `x` moving past each one present. A pinned tile 200 wide
// has its folder at 10, its pin at 34 and its title from 50 to 190; at 100 wide there is no
// folder, the pin is at 10 and the title runs from 26 to 90.
ProjectNavTileLayout layoutProjectNavTile(const ProjectNavTile& tile, double width, const std::string& fontFamily) {
  ScratchContext scratch;
  ProjectNavTileLayout layout;
  double x = kPaddingX;
  const double right = width - kPaddingX;
  if (width >= kProjectNavWideTile) {
    layout.folder = KitRect{x, kPaddingY, kFolderSize, kFolderSize};
    x += kFolderSize + kFolderGap;
  }
  // Taken before the pin moves `x`, so a host line on a wide tile lines up with the pin, where
  // there is one, and not with the text after it.
  const double nameX = x;
  if (tile.pinned) {
    layout.pin = KitRect{x, kPaddingY + 1, kPinSize, kPinSize};
    x += kPinSize + kPinGap;
  }
  const auto title = titleText(scratch.cr, tile.title, fontFamily, right - x);
  layout.title = KitRect{x, kPaddingY, std::max(0.0, right - x), title.height()};
  layout.titleLines = title.lineCount();
  // The folder can be taller than a one-line title: with a title 16 high the row still ends at 8 +
  // 18 = 26. The pin does not count towards the row's height.
  double bottom = kPaddingY + std::max(title.height(), layout.folder ? kFolderSize : 0.0);
  if (tile.hostLine) {
    // Under the name on a wide tile, from the edge on a narrow one.
    const double hostX = layout.folder ? nameX : kPaddingX;
    const auto host = hostLineText(scratch.cr, *tile.hostLine, fontFamily, right - hostX);
    layout.hostLine = KitRect{hostX, bottom + kHostLineGap, std::max(0.0, right - hostX), host.height()};
    bottom = layout.hostLine->y + layout.hostLine->height;
  }
  layout.height = std::ceil(bottom + kPaddingY);
  return layout;
}

void paintProjectNavTile(cairo_t* cr, const ProjectNavTile& tile, const ProjectNavPaintState& state, double width,
                         const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  // Laid out again with the function that sizes the tile, so the fill covers just the height that
  // was measured.
  const auto layout = layoutProjectNavTile(tile, width, theme.fontFamily);
  const KitRect area{0, 0, width, layout.height};
  cairo_save(cr);
  if (tile.selected) {
    setSourceArgb(cr, navSelectedFillColor(scheme));
    roundedRectangle(cr, area, kTileRadius);
    cairo_fill(cr);
  }
  paintOverlay(cr, area, kTileRadius, state, scheme);
  const Argb content = tile.selected ? scheme.onPrimaryContainer : scheme.onSurface;
  const Argb secondary = tile.selected ? scheme.onPrimaryContainer : scheme.onSurfaceVariant;
  if (layout.folder) {
    KitText::icon(cr, KitIcon::folder, kFolderSize).paint(cr, layout.folder->x, layout.folder->y, secondary);
  }
  // Dimming reaches the title and the pin only; the folder and the host line keep their full
  // opacity.
  const double titleOpacity = tile.dimmed ? kDimmedOpacity : 1;
  if (layout.pin) {
    const Argb pin = tile.selected ? scheme.onPrimaryContainer : scheme.primary;
    KitText::icon(cr, KitIcon::pushPin, kPinSize).paint(cr, layout.pin->x, layout.pin->y, pin, titleOpacity);
  }
  // Set to the width the layout recorded, so the title breaks where it was measured.
  titleText(cr, tile.title, theme.fontFamily, layout.title.width)
      .paint(cr, layout.title.x, layout.title.y, content, titleOpacity);
  // The layout has a host line only when the tile has one, which makes reading `*tile.hostLine`
  // valid here.
  if (layout.hostLine) {
    hostLineText(cr, *tile.hostLine, theme.fontFamily, layout.hostLine->width)
        .paint(cr, layout.hostLine->x, layout.hostLine->y, secondary);
  }
  cairo_restore(cr);
}

double projectNavSignInTileHeight(const ProjectNavSignInTile& tile, double width, const std::string& fontFamily) {
  return captionedHeight(tile.title, kAvatarSize, width, fontFamily);
}

void paintProjectNavSignInTile(cairo_t* cr, const ProjectNavSignInTile& tile, const ProjectNavPaintState& state,
                               double width, const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  const double height = projectNavSignInTileHeight(tile, width, theme.fontFamily);
  cairo_save(cr);
  paintOverlay(cr, {0, 0, width, height}, kTileRadius, state, scheme);
  const double centre = width / 2;
  setSourceArgb(cr, scheme.primaryContainer);
  // The arc would be joined by a line to a current point left in the path; cairo_fill clears the
  // path, so none remains from the overlay.
  cairo_arc(cr, centre, kPaddingY + kAvatarSize / 2, kAvatarSize / 2, 0, 2 * M_PI);
  cairo_fill(cr);
  const KitText initials(cr, tile.initials, KitTextStyle{theme.fontFamily, 15, 600});
  // Centred by the measured size of the text, as the initials vary in width with the font.
  initials.paint(cr, centre - initials.width() / 2, kPaddingY + (kAvatarSize - initials.height()) / 2,
                 scheme.onPrimaryContainer);
  paintCaptionBelow(cr, tile.title, kAvatarSize, width, theme.fontFamily, scheme.onSurface);
  cairo_restore(cr);
}

double projectNavButtonHeight(const ProjectNavButton& button, double width, const std::string& fontFamily) {
  return captionedHeight(button.label, kButtonBoxHeight, width, fontFamily);
}

void paintProjectNavButton(cairo_t* cr, const ProjectNavButton& button, const ProjectNavPaintState& state,
                           double width, const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  // Only the box is centred and filled, not the whole item: at a width of 92 it starts at 20. The
  // overlay and the shadow follow this box too, so the caption below stays untinted.
  const KitRect box{(width - kButtonBoxWidth) / 2, kPaddingY, kButtonBoxWidth, kButtonBoxHeight};
  // Half the height makes the short ends full half circles.
  const double radius = kButtonBoxHeight / 2;
  cairo_save(cr);
  if (button.highlighted) {
    paintSoftShadow(cr, box, radius, scheme.shadow);
    setSourceArgb(cr, scheme.primaryContainer);
    roundedRectangle(cr, box, radius);
    cairo_fill(cr);
  }
  paintOverlay(cr, box, radius, state, scheme);
  const Argb icon = button.highlighted ? scheme.onPrimaryContainer : scheme.onSurfaceVariant;
  const auto glyph = KitText::icon(cr, button.icon, kButtonIconSize);
  glyph.paint(cr, box.x + (box.width - glyph.width()) / 2, box.y + (box.height - glyph.height()) / 2, icon);
  paintCaptionBelow(cr, button.label, kButtonBoxHeight, width, theme.fontFamily,
                    button.highlighted ? scheme.onSurface : scheme.onSurfaceVariant);
  cairo_restore(cr);
}

void paintProjectNavDivider(cairo_t* cr, double width, const AppTheme& theme) {
  cairo_save(cr);
  setSourceArgb(cr, theme.colorScheme.outlineVariant);
  // With a height of 9 the line sits at 4 and is 1 thick, leaving 4 free on either side. It is
  // inset by 12 at both ends; a width of 24 or less leaves nothing to draw.
  cairo_rectangle(cr, 12, std::floor(kProjectNavDividerHeight / 2), std::max(0.0, width - 24), 1);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace vessa
