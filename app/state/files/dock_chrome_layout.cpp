/*
 * Works out one frame for a presentation by arithmetic alone, then paints such a frame with cairo.
 * A caller picks the presentation, asks dockChromeFrame for its box and colours, and may blend two
 * frames with interpolate or resize one with scaled. The backdrop is painted before the pane and
 * the border after it. The frame's sheet value links the steps: it fades the barrier, the shadow
 * and the border together. Nothing is kept between calls.
 */
#include "state/files/dock_chrome_layout.h"

#include <cairo.h>

#include <algorithm>

#include "state/kit/overlays/morphing_chrome_painter.h"
#include "theme/status_colors.h"

namespace vessa {

DockChromePresentation dockChromePresentation(FileDockGeometry geometry, bool fullscreen) {
  if (geometry == FileDockGeometry::stack) return DockChromePresentation::besideChat;
  return fullscreen ? DockChromePresentation::fullScreen : DockChromePresentation::windowed;
}

bool dockBarrierTakesTaps(DockChromePresentation presentation) {
  return presentation == DockChromePresentation::windowed;
}

DockChromeFrame dockChromeFrame(DockChromePresentation presentation, const WindowMetrics& window,
                                const std::optional<KitRect>& composerRect, const AppTheme& theme) {
  // A negative inset counts as none, so it can't push the box past the window's left edge.
  const double safeLeft = std::max(window.safeLeft, 0.0);
  const double safeRight = std::max(window.safeRight, 0.0);
  DockChromeFrame frame;
  switch (presentation) {
    case DockChromePresentation::besideChat: {
      frame.cornerRadius = 16;
      frame.surface = theme.colorScheme.surface;
      if (!composerRect) return frame;
      // With a composer from 700 to 800 in a window 800 high, a keyboard of 60 puts the bottom at
      // 740 and leaves a height of 40. A keyboard of 200 gives 600, which is raised to 700, so the
      // height is 0 and not negative.
      const double top = composerRect->y;
      // The keyboard may cover the composer's lower part; never above the top.
      const double bottom =
          std::max(top, std::min(composerRect->y + composerRect->height, window.height - window.keyboardInset));
      frame.box = KitRect{composerRect->x, top, composerRect->width, bottom - top};
      return frame;
    }
    case DockChromePresentation::fullScreen:
      frame.box = KitRect{safeLeft, 0, overlayContentWidth(window), window.height};
      frame.surface = theme.frameBackground;
      return frame;
    case DockChromePresentation::windowed: {
      const double width = overlayPanelMaxWidth(window);
      const double height = sheetMaxHeight(window);
      const double between = window.width - safeLeft - safeRight;
      // Centred between the insets, not in the window: at width 1000 with 40 on the left, a 600
      // panel starts at 40 + (960 - 600) / 2 = 220.
      frame.box = KitRect{safeLeft + (between - width) / 2,
                          window.height - sheetBottomGap(window) - window.keyboardInset - height, width, height};
      frame.cornerRadius = 24;
      frame.surface = AppTheme::overlaySurfaceColor(theme.colorScheme);
      frame.sheet = 1;
      frame.border = AppTheme::overlayBorder(theme.colorScheme);
      return frame;
    }
  }
  return frame;
}

DockChromeFrame interpolate(const DockChromeFrame& from, const DockChromeFrame& to, double t) {
  // The ends return the frame itself, free of rounding, so a finished change compares equal to its
  // target.
  if (t >= 1) return to;
  if (t <= 0) return from;
  auto mix = [t](double a, double b) { return a + (b - a) * t; };
  DockChromeFrame frame;
  frame.box = KitRect{mix(from.box.x, to.box.x), mix(from.box.y, to.box.y), mix(from.box.width, to.box.width),
                      mix(from.box.height, to.box.height)};
  frame.cornerRadius = mix(from.cornerRadius, to.cornerRadius);
  frame.surface = lerpColor(from.surface, to.surface, t);
  frame.sheet = mix(from.sheet, to.sheet);
  // A missing border can't be mixed, so one side's is kept whole and fades through sheet when
  // painted.
  frame.border = from.sheet >= to.sheet ? from.border : to.border;
  return frame;
}

DockChromeFrame scaled(const DockChromeFrame& frame, double factor) {
  DockChromeFrame result = frame;
  result.box = KitRect{frame.box.x * factor, frame.box.y * factor, frame.box.width * factor,
                       frame.box.height * factor};
  // The sheet value is a share, not a length, so it stays as it is.
  result.cornerRadius = frame.cornerRadius * factor;
  return result;
}

void dockChromePath(cairo_t* cr, const DockChromeFrame& frame) {
  roundedRectangle(cr, frame.box, frame.cornerRadius);
}

void paintDockChromeBackdrop(cairo_t* cr, double width, double height, const DockChromeFrame& frame) {
  cairo_save(cr);
  if (frame.sheet > 0) {
    setSourceArgb(cr, AppTheme::overlayBarrierColor, frame.sheet);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    paintPanelShadow(cr, frame.box, frame.cornerRadius, frame.sheet);
  }
  if (frame.box.width > 0 && frame.box.height > 0) {
    setSourceArgb(cr, frame.surface);
    dockChromePath(cr, frame);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void paintDockChromeBorder(cairo_t* cr, const DockChromeFrame& frame) {
  if (!frame.border || frame.sheet <= 0 || frame.box.width <= 0 || frame.box.height <= 0) return;
  const Argb color = frame.border->color;
  // The colour's own alpha is multiplied by sheet: 0x80 is about 0.5, so halfway along the border
  // has about 0.25.
  strokeRoundedBorder(cr, frame.box, frame.cornerRadius, withOpacity(color, ((color >> 24) / 255.0) * frame.sheet),
                      frame.border->width);
}

}  // namespace vessa
