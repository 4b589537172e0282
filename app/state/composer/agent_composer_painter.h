#pragma once

// The composer's painted parts on Cairo: the rounded box around the field
// with its focus border and soft shadow, and the round send button.

#include "state/kit/kit_paint.h"
#include "theme/color_scheme.h"

typedef struct _cairo cairo_t;

namespace vessa {

inline constexpr double kComposerPadding = 8;
inline constexpr double kComposerSendButtonSize = 40;
// Outside the box: the shadow needs room of its own.
inline constexpr double kComposerShadowRoom = 6;

// `box` is the box's outer edge; the shadow spreads beyond it.
void paintComposerBubble(cairo_t* cr, const KitRect& box, double radius, bool focused, const ColorScheme& colors);

// Paints at the context's origin, kComposerSendButtonSize across; `fill` is
// the circle's colour of the moment (it moves between the two looks).
void paintComposerSendButton(cairo_t* cr, Argb fill, bool looksActive, const ColorScheme& colors);
Argb composerSendFill(bool looksActive, const ColorScheme& colors);

}  // namespace vessa
