#pragma once

#include <string>

#include "theme/app_theme.h"

namespace vessa {

// The theme as GTK CSS for the root window: one provider carries it and is
// reloaded whole on every change, so CSS colours switch at once while the
// custom painters interpolate.
std::string themeStyleSheet(const AppTheme& theme);

std::string cssColor(Argb color);

}  // namespace vessa
