#pragma once

#include <string>

#include "theme/app_theme.h"

namespace vessa {

// The theme as GTK CSS for the root window: one provider carries it and is
// reloaded whole on every change, so CSS colours switch at once while the
// custom painters interpolate. Every length is drawn at `uiScale`, the
// stock widgets' own sizes below the root included.
std::string themeStyleSheet(const AppTheme& theme, double uiScale = 1);

std::string cssColor(Argb color);

}  // namespace vessa
