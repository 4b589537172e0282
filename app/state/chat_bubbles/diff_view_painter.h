#pragma once

#include <cstddef>

#include "state/chat_bubbles/diff_view_model.h"
#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"

namespace vessa {

// Every diff line is one row of this height: 12 px mono text at 1.45.
inline constexpr double diffRowHeight = 12 * 1.45;
// Space before and after the text of each row.
inline constexpr double diffRowPadding = 8;

struct DiffColors {
  Argb background = 0;
  Argb addedTint = 0;
  Argb removedTint = 0;
  Argb text = 0;
  Argb muted = 0;
};

DiffColors diffColors(const AppTheme& theme);
// All rows, whole pixels.
int diffRowsHeight(const DiffViewModel& model);
KitTextStyle diffTextStyle();

// The width the widest row needs, text and padding: only the lines with the
// most columns are laid out, so a long diff is measured in a few layouts.
double measureDiffWidth(const DiffViewModel& model);

// The rows [first, last) as the lines they are, as tall as their count.
struct DiffRowRange {
  std::size_t first = 0;
  std::size_t last = 0;
};
// The rows a band from `top` to `bottom` of the view touches.
DiffRowRange diffRowsBetween(const DiffViewModel& model, double top, double bottom);

// Paints `rows` at their place in a view `width` wide: the box's tint, each
// row's tint across the whole width and its text as plain text.
void paintDiffRows(cairo_t* cr, const DiffViewModel& model, DiffRowRange rows, double width,
                   const DiffColors& colors);

}  // namespace vessa
