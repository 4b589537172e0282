#pragma once

#include <string>

#include "theme/app_theme.h"

typedef struct _cairo cairo_t;

namespace vessa {

// The card that stands for a folded run of tool calls: its height at any
// width, and its face with `text` ("Show 3 more steps") cut to one line.
double measureCollapsedRunCard(const AppTheme& theme);
void paintCollapsedRunCard(cairo_t* cr, const std::string& text, double width, const AppTheme& theme);

}  // namespace vessa
