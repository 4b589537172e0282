/*
 * Measures and paints the kit's action button with cairo. Layout and painting both build their
 * icon and label through partsOf, so the measured box fits what is drawn. Painting goes from back
 * to front: surface and border, hover tint, icon with its running dot, label, focus ring. The
 * button is drawn with its top left at the context's origin, so callers translate first.
 */
#include "state/kit/action_button_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "state/kit/running_dot_painter.h"

namespace vessa {

ActionButtonColors actionButtonColors(ActionStyle style, const ColorScheme& scheme, bool enabled, bool active,
                                      std::optional<Argb> foreground) {
  // A scheme colour of 0 counts as not set, and the secondary pair stands in for it.
  const Argb tertiary = scheme.tertiary != 0 ? scheme.tertiary : scheme.secondary;
  const Argb onTertiary = scheme.onTertiary != 0 ? scheme.onTertiary : scheme.onSecondary;
  const Argb transparent = 0;
  // Returns before the `foreground` override below, so a disabled button keeps its faded style
  // colour whatever the caller passes.
  if (!enabled) {
    Argb base = style == ActionStyle::destructive ? scheme.error
                : style == ActionStyle::tertiary  ? tertiary
                : style == ActionStyle::bare      ? scheme.onSurface
                                                  : scheme.primary;
    switch (style) {
      case ActionStyle::primary:
      case ActionStyle::tertiary:
      case ActionStyle::destructive:
        return {withOpacity(base, 0.10), transparent, withOpacity(base, 0.35)};
      case ActionStyle::normal:
      case ActionStyle::info:
      case ActionStyle::transparent:
        return {transparent, withOpacity(scheme.outline, 0.15), withOpacity(base, 0.35)};
      case ActionStyle::bare:
        return {transparent, transparent, withOpacity(base, 0.35)};
    }
  }
  ActionButtonColors colors;
  switch (style) {
    case ActionStyle::normal:
      colors = {withOpacity(scheme.surface, 0.80), withOpacity(scheme.outline, 0.40), scheme.primary};
      break;
    case ActionStyle::primary:
      colors = {scheme.primary, scheme.primary, scheme.onPrimary};
      break;
    case ActionStyle::destructive:
      colors = {scheme.error, scheme.error, scheme.onError};
      break;
    // Of the two transparent styles, info keeps the outline and
    // transparent has none.
    case ActionStyle::info:
      colors = {transparent, withOpacity(scheme.outline, 0.40), scheme.primary};
      break;
    case ActionStyle::transparent:
      colors = {transparent, transparent, scheme.primary};
      break;
    case ActionStyle::tertiary:
      colors = {tertiary, tertiary, onTertiary};
      break;
    case ActionStyle::bare:
      colors = {transparent, transparent, active ? scheme.onPrimary : scheme.onSurface};
      break;
  }
  if (foreground) colors.foreground = *foreground;
  return colors;
}

namespace {

struct ButtonParts {
  std::optional<KitText> icon;
  std::optional<KitText> label;
  double paddingX = 0, height = 44, iconSize = 20;
};

ButtonParts partsOf(cairo_t* cr, const ActionButtonPaint& paint) {
  ButtonParts parts;
  const bool bare = paint.style == ActionStyle::bare;
  parts.height = bare ? 36 : 44;
  parts.iconSize = bare ? 24 : 20;
  // An icon-only button without an icon still gets its label, so it is never blank.
  const bool labelled = !paint.iconOnly || !paint.icon;
  // Without a label the padding makes the button square: 20 + 2 * 12 = 44, or 24 + 2 * 6 = 36 when
  // bare.
  parts.paddingX = labelled ? 14 : (bare ? 6 : 12);
  if (paint.icon) {
    parts.icon.emplace(
        KitText::icon(cr, paint.iconFill ? kitIconAtFill(*paint.icon, *paint.iconFill) : *paint.icon, parts.iconSize));
  }
  if (labelled) parts.label.emplace(cr, paint.label, KitTextStyle{paint.fontFamily, 14, 500});
  return parts;
}

// The gap of 6 counts only between an icon and a label: icon 20 and label 50 give 76, and with
// padding 14 each side a button 104 wide.
double contentWidth(const ButtonParts& parts) {
  double width = 0;
  if (parts.icon) width += parts.iconSize;
  if (parts.icon && parts.label) width += 6;
  if (parts.label) width += parts.label->width();
  return width;
}

}  // namespace

// Both transitions are advanced on each call, so fill and border start their moves at the same
// moment when both targets change.
ActionButtonColors ActionButtonColorTransition::at(const ActionButtonColors& target, MonoTime now) {
  return {fill_.at(target.fill, now), border_.at(target.border, now), target.foreground};
}

std::optional<Argb> bareSurfaceColor(std::optional<Argb> activeColor, Argb hoverColor, bool hovered, bool tappable) {
  if (activeColor) return activeColor;
  if (hovered && tappable) return hoverColor;
  return std::nullopt;
}

void paintBareSurface(cairo_t* cr, double width, double height, Argb color) {
  cairo_save(cr);
  setSourceArgb(cr, color);
  cairo_arc(cr, width / 2, height / 2, 18, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_restore(cr);
}

KitRect layoutActionButton(const ActionButtonPaint& paint) {
  // Text needs a cairo context to be measured, and a scratch one lets layout run before there is
  // anything to paint on.
  ScratchContext scratch;
  auto parts = partsOf(scratch.cr, paint);
  return {0, 0, std::ceil(contentWidth(parts) + 2 * parts.paddingX), parts.height};
}

void paintActionButton(cairo_t* cr, const ActionButtonPaint& paint, const ColorScheme& scheme) {
  auto parts = partsOf(cr, paint);
  const auto box = layoutActionButton(paint);
  // Colours handed in replace the whole set, so the style and the `foreground` override then have
  // no say in it.
  const auto colors =
      paint.colors.value_or(actionButtonColors(paint.style, scheme, paint.enabled, paint.active, paint.foreground));
  cairo_save(cr);
  if (paint.style == ActionStyle::bare) {
    // The bare surface comes from the scheme's primary, not from colors.fill, and a disabled
    // button gets none even while active.
    const auto surface = bareSurfaceColor(paint.active && paint.enabled ? std::optional(scheme.primary) : std::nullopt,
                                          withOpacity(scheme.primary, 0.08), paint.hovered, paint.enabled);
    if (surface && parts.label) {
      // A labelled control is lit as a whole, not as an icon's circle.
      setSourceArgb(cr, *surface);
      roundedRectangle(cr, box, box.height / 2);
      cairo_fill(cr);
    } else if (surface) {
      paintBareSurface(cr, box.width, box.height, *surface);
    }
  } else {
    setSourceArgb(cr, colors.fill);
    roundedRectangle(cr, box, 22);
    cairo_fill(cr);
    // A border of zero alpha is skipped altogether.
    if ((colors.border >> 24) != 0) {
      setSourceArgb(cr, colors.border);
      cairo_set_line_width(cr, 1);
      // A stroke is centred on its path, so the path sits half a unit in: the 1 wide line then
      // covers 0 to 1 inside the box, and the radius shrinks from 22 to 21.5 to stay parallel to
      // the fill's edge.
      roundedRectangle(cr, KitRect{0.5, 0.5, box.width - 1, box.height - 1}, 21.5);
      cairo_stroke(cr);
    }
    if (paint.hovered && paint.enabled) {
      setSourceArgb(cr, withOpacity(colors.foreground, 0.08));
      roundedRectangle(cr, box, 22);
      cairo_fill(cr);
    }
  }
  // The width was rounded up, so centring splits the leftover fraction between both sides instead
  // of starting at the padding.
  double x = (box.width - contentWidth(parts)) / 2;
  if (parts.icon) {
    // Grown or shrunk about the icon's centre.
    auto paintIcon = [&](const KitText& glyph, Argb color, double amount) {
      // A scale of 0 cannot be inverted and would put the cairo context into an error state,
      // stopping all later drawing on it.
      if (amount <= 0) return;
      const double centreX = x + parts.iconSize / 2, centreY = box.height / 2;
      cairo_save(cr);
      // Moving the centre to the origin, scaling and moving back keeps the centre fixed; a plain
      // scale would pull the icon towards the button's top left.
      cairo_translate(cr, centreX, centreY);
      cairo_scale(cr, amount, amount);
      cairo_translate(cr, -centreX, -centreY);
      glyph.paint(cr, x, (box.height - glyph.height()) / 2, color, amount);
      cairo_restore(cr);
    };
    // The outgoing icon is drawn first, so the incoming one lies over it while both are visible.
    if (const auto& change = paint.iconSwitch) {
      paintIcon(KitText::icon(cr, paint.iconFill ? kitIconAtFill(change->icon, *paint.iconFill) : change->icon, parts.iconSize), change->foreground, change->outgoing);
      paintIcon(*parts.icon, colors.foreground, change->incoming);
    } else {
      parts.icon->paint(cr, x, (box.height - parts.icon->height()) / 2, colors.foreground);
    }
    if (paint.running && paint.icon) {
      // Overlaps the icon's corner by 2 each way, outside its box.
      constexpr double dot = 8;
      // Half the dot plus its ring, taken back from a point 2 beyond the icon's corner on each
      // axis.
      const double reach = dot / 2 + runningDotRing;
      const double iconBottom = (box.height + parts.iconSize) / 2;
      paintRunningDot(cr, x + parts.iconSize + 2 - reach, iconBottom + 2 - reach, dot, paint.running->success,
                      paint.running->ring);
    }
    // The label starts after the icon and the gap, matching the sum in contentWidth.
    x += parts.iconSize + (parts.label ? 6 : 0);
  }
  if (parts.label) parts.label->paint(cr, x, (box.height - parts.label->height()) / 2, colors.foreground);
  if (paint.focused) {
    // Inside the box, in the foreground, so it shows on every fill.
    setSourceArgb(cr, colors.foreground, 0.6);
    cairo_set_line_width(cr, 2);
    // The 2 wide line on an inset of 3 covers 2 to 4 inside the edge. The radii are the outline's
    // less that inset: 22 - 3 = 19, and 18 - 3 = 15 for bare buttons.
    roundedRectangle(cr, KitRect{3, 3, box.width - 6, box.height - 6}, paint.style == ActionStyle::bare ? 15 : 19);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace vessa
