#pragma once

#include <optional>

#include "domain/display_window/display_window_state.h"
#include "domain/virtual_display/display_mini_layout.h"

namespace vessa {

// The window's frame on each side, the control bar under the video, the
// lowest video height and the narrowest resized video.
inline constexpr double kDisplayFrame = 6;
inline constexpr double kDisplayControlBar = 36;
inline constexpr double kDisplayMinimumVideoHeight = 96;
inline constexpr double kDisplayMinimumWidth = 198;
// How far out of the frame a dragged window closes on release.
inline constexpr double kDisplayDismissOverflow = 100;

struct DisplaySafeInsets {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// The frame area the window floats in, with the detail area it starts over.
struct DisplayArea {
  double width = 0;
  double height = 0;
  DisplaySafeInsets safe;
  // The on-screen keyboard's height; full screen stays above it.
  double keyboardInset = 0;
  std::optional<DisplayRect> detailArea;
};

// Room kept free under the window for the safe bottom inset b: a home bar
// of exactly 56 gets a fixed 24, small insets a little less than their
// size, others a margin of 8 beyond them.
double displayBottomReserve(double safeBottom);
DisplayBounds displayWindowBounds(const DisplayArea& area);

enum class DisplayCorner { topLeft, topRight, bottomLeft, bottomRight };

// Where the window is drawn now and how it looks.
struct DisplayWindowLayout {
  bool fullScreen = false;
  // The outer rectangle: video, frame and, unless the keyboard is up, bar.
  DisplayRect window;
  double videoWidth = 0;
  double videoHeight = 0;
  double opacity = 1;
  bool operator==(const DisplayWindowLayout&) const = default;
};

// The aspect the layout uses.
double clampedDisplayAspect(double aspect);
DisplayWindowLayout layoutDisplayWindow(const DisplayWindowState& state, const DisplayArea& area);
// How far the outer rectangle reaches beyond the area on its worst side.
double displayOverflow(const DisplayRect& window, const DisplayArea& area);
double displayDismissOpacity(double overflow);

// One step of a move by the pointer delta, unclamped: the position is stored
// for the current mode and the drag arms to dismiss once far enough out.
DisplayWindowState moveDisplayWindow(const DisplayWindowState& state, const DisplayArea& area, double dx, double dy);
// The move ended without closing: back inside the bounds, gesture cleared.
// A move that ends armed closes instead (see displayMoveDismisses).
DisplayWindowState endDisplayMove(const DisplayWindowState& state, const DisplayArea& area);
bool displayMoveDismisses(const DisplayWindowState& state, const DisplayArea& area);
// One step of a resize from `corner`; the opposite corner stays put and the
// window becomes a mini window.
DisplayWindowState resizeDisplayWindow(const DisplayWindowState& state, const DisplayArea& area, DisplayCorner corner,
                                       double dx, double dy);

}  // namespace vessa
