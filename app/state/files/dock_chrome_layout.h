#pragma once

// Where a file dock instance's frame sits and how it looks in each of its
// three presentations: beside chat over the composer, a full-screen sheet,
// and a windowed sheet over a barrier. Pure geometry and colours; the view
// places its pane in the box and paints the rest.

#include <optional>

#include "database/navigation/navigation_queries.h"
#include "domain/kit/overlays/overlay_size_rules.h"
#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"

typedef struct _cairo cairo_t;

namespace vessa {

enum class DockChromePresentation { besideChat, fullScreen, windowed };

// Full screen only applies to the sheet.
DockChromePresentation dockChromePresentation(FileDockGeometry geometry, bool fullscreen);

struct DockChromeFrame {
  KitRect box;
  double cornerRadius = 0;
  Argb surface = 0;
  // 1 for the windowed sheet, 0 otherwise: how much of the barrier's colour,
  // the shadow and the border shows.
  double sheet = 0;
  std::optional<BorderSide> border;

  bool operator==(const DockChromeFrame&) const = default;
};

// In the window's units (the interface scale's, as `window` is); the
// composer rectangle in the dock's coordinates in the same units. Beside
// chat without a rectangle has an empty box.
DockChromeFrame dockChromeFrame(DockChromePresentation presentation, const WindowMetrics& window,
                                const std::optional<KitRect>& composerRect, const AppTheme& theme);
// `t` 0 is `from`, 1 is `to`; the border is the one of the side with more
// sheet.
DockChromeFrame interpolate(const DockChromeFrame& from, const DockChromeFrame& to, double t);
DockChromeFrame scaled(const DockChromeFrame& frame, double factor);

// Only the windowed sheet's barrier takes taps; the other presentations
// let the pointer through to the frame beneath.
bool dockBarrierTakesTaps(DockChromePresentation presentation);

// The barrier over `width` by `height`, the shadow and the surface, as far
// along as the frame is.
void paintDockChromeBackdrop(cairo_t* cr, double width, double height, const DockChromeFrame& frame);
// Over the pane, so content reaching the edge never covers it.
void paintDockChromeBorder(cairo_t* cr, const DockChromeFrame& frame);
void dockChromePath(cairo_t* cr, const DockChromeFrame& frame);

}  // namespace vessa
