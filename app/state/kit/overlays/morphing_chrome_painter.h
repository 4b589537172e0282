#pragma once

#include <optional>

#include "domain/kit/overlays/morphing_panel.h"
#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"

typedef struct _cairo cairo_t;

namespace vessa {

struct MorphingChromeColors {
  Argb surface = 0;
  Argb page = 0;
  std::optional<BorderSide> border;
};
MorphingChromeColors morphingChromeColors(const AppTheme& theme);

// Under the panel: the barrier over the whole route, the panel's shadow and
// its fill, each as far along as the frame is.
void paintMorphingBackdrop(cairo_t* cr, double width, double height, const MorphingPanelFrame& frame,
                           const MorphingChromeColors& colors);
// Over the panel's content, so content reaching the edge never covers it.
void paintMorphingBorder(cairo_t* cr, const MorphingPanelFrame& frame, const MorphingChromeColors& colors);
// The shadow of a panel raised over a barrier (black at 30 %, 10 down,
// blurred over 24), `strength` 0 to 1.
void paintPanelShadow(cairo_t* cr, const KitRect& panel, double cornerRadius, double strength);
// The panel's rounded shape as the current path.
void morphingPanelPath(cairo_t* cr, const MorphingPanelFrame& frame);

}  // namespace vessa
