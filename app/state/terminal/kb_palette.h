#pragma once

// The colours of the app's own keyboard keys and of the quick-key caps, taken
// from the theme's scheme.

#include "theme/cam16.h"

namespace vessa {

struct ColorScheme;

struct KbPalette {
  Argb surface = 0;  // transparent
  Argb keyFill = 0;
  Argb keyPressedFill = 0;
  // A one-shot modifier (or shift on), and a locked one (or caps lock).
  Argb armedFill = 0;
  Argb lockedFill = 0;
  Argb keyText = 0;
  Argb armedText = 0;
  Argb lockedText = 0;
  // The swap key.
  Argb accentFill = 0;
  Argb accentPressedFill = 0;
  Argb accentText = 0;

  // A scheme without a tertiary (or secondary container) role, one whose
  // entry is 0, falls back to the secondary (or its on-colour).
  static KbPalette of(const ColorScheme& scheme);

  bool operator==(const KbPalette&) const = default;
};

// How a cap or key is drawn, and the face and label colours of each look.
enum class KbKeyLook { normal, armed, locked, accent };
struct KbKeyColors {
  Argb fill = 0;
  Argb text = 0;
  bool operator==(const KbKeyColors&) const = default;
};
// A pressed key takes the pressed face of its kind and the plain text colour
// (the accent text for the accent key).
KbKeyColors kbKeyColors(const KbPalette& palette, KbKeyLook look, bool pressed);

}  // namespace vessa
