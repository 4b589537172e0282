#pragma once

// The floating display window's chrome in Cairo: a soft outer shadow and
// the rounded frame around the screen.

#include "state/kit/kit_paint.h"

namespace vessa {

struct AppTheme;

inline constexpr double kDisplayWindowRadius = 20;
// How far the shadow spreads beyond the window on every side.
inline constexpr double kDisplayShadowBlur = 8;

// `window` is the outer rectangle; the shadow falls outside it.
void paintDisplayWindowShadow(cairo_t* cr, const KitRect& window, const AppTheme& theme);
void paintDisplayWindowFrame(cairo_t* cr, const KitRect& window, const AppTheme& theme);

}  // namespace vessa
