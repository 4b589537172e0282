/*
 * Derives the key colours from a theme scheme in KbPalette::of, then picks the fill and text for
 * one key in kbKeyColors, according to its look and whether it is pressed.
 */
#include "state/terminal/kb_palette.h"

#include "theme/color_scheme.h"
#include "theme/status_colors.h"

namespace vessa {
namespace {

constexpr double kPressedOverlay = 0.14;

Argb orElse(Argb color, Argb fallback) { return color != 0 ? color : fallback; }

// `over` at the overlay's opacity on an opaque `base`.
Argb pressedOver(Argb base, Argb over) { return lerpColor(base, over | 0xFF000000u, kPressedOverlay); }

}  // namespace

KbPalette KbPalette::of(const ColorScheme& scheme) {
  KbPalette palette;
  palette.keyFill = scheme.tertiaryContainer;
  palette.keyPressedFill = pressedOver(scheme.tertiaryContainer, scheme.onTertiaryContainer);
  palette.armedFill = orElse(scheme.tertiary, scheme.secondary);
  palette.lockedFill = scheme.primary;
  palette.keyText = scheme.onTertiaryContainer;
  // Tests tertiary itself, the role armedFill was taken from, so that text and fill fall back
  // together and stay a matching pair.
  palette.armedText = scheme.tertiary != 0 ? scheme.onTertiary : scheme.onSecondary;
  palette.lockedText = scheme.onPrimary;
  palette.accentFill = orElse(scheme.secondaryContainer, scheme.secondary);
  palette.accentText = scheme.secondaryContainer != 0 ? scheme.onSecondaryContainer : scheme.onSecondary;
  // Must follow the two accent assignments, since it blends the pair actually chosen, fallback
  // included.
  palette.accentPressedFill = pressedOver(palette.accentFill, palette.accentText);
  return palette;
}

KbKeyColors kbKeyColors(const KbPalette& palette, KbKeyLook look, bool pressed) {
  switch (look) {
    case KbKeyLook::accent:
      return {pressed ? palette.accentPressedFill : palette.accentFill, palette.accentText};
    case KbKeyLook::armed:
      // When pressed, an armed or locked key breaks out to the last return and looks just like a
      // pressed normal key.
      if (!pressed) return {palette.armedFill, palette.armedText};
      break;
    case KbKeyLook::locked:
      if (!pressed) return {palette.lockedFill, palette.lockedText};
      break;
    case KbKeyLook::normal: break;
  }
  return {pressed ? palette.keyPressedFill : palette.keyFill, palette.keyText};
}

}  // namespace vessa
