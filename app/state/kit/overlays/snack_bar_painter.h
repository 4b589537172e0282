#pragma once

#include <optional>
#include <string>

#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"

namespace vessa {

// What a bar shows: its style, text and button (the action, filled in the
// bar's foreground, or the dismiss button of a persistent bar).
struct SnackBarPaint {
  SnackBarStyle style;
  std::string message;
  std::optional<std::string> buttonLabel;
  bool buttonFilled = false;
  std::string fontFamily = "Sans";
};

// Where the parts of a bar fall, its box at the origin.
struct SnackBarGeometry {
  double width = 0;
  double height = 0;
  std::optional<KitRect> button;
};

// The bar's paint for a slot's bar; the dismiss button's label when a
// persistent bar has no action of its own is `dismissLabel`.
SnackBarPaint snackBarPaintOf(const SnackBarData& bar, const AppTheme& theme, const std::string& dismissLabel);

// The bar as wide as its content, at most `maxWidth`.
SnackBarGeometry layoutSnackBar(const SnackBarPaint& paint, double maxWidth);
// The bar with its button; without it, the button is left to a widget of
// its own, which paints it with paintSnackBarButton.
void paintSnackBar(cairo_t* cr, const SnackBarPaint& paint, const SnackBarGeometry& geometry, double opacity = 1,
                   bool withButton = true);
// The bar's button in `box`, filled for an action.
void paintSnackBarButton(cairo_t* cr, const SnackBarPaint& paint, const KitRect& box, double opacity = 1,
                         bool focused = false);

}  // namespace vessa
