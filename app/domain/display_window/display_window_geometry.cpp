#include "domain/display_window/display_window_geometry.h"

#include <algorithm>
#include <cmath>

namespace vessa {
namespace {

constexpr double kFrames = 2 * kDisplayFrame;

double videoHeightOf(double width, double aspect) { return std::max(kDisplayMinimumVideoHeight, width / aspect); }

// The outer height the bounds count: the bar always, even while hidden.
double boundedHeightOf(double videoHeight) { return videoHeight + kFrames + kDisplayControlBar; }

struct Placed {
  double left = 0;
  double top = 0;
  double videoWidth = 0;
  double videoHeight = 0;
};

Placed place(const DisplayWindowState& state, const DisplayArea& area) {
  const double aspect = clampedDisplayAspect(state.aspect);
  const auto bounds = displayWindowBounds(area);
  const bool positionStored = state.miniLeft.has_value() && state.miniTop.has_value();
  const auto mini = resolveDisplayMiniLayout(positionStored, state.theatre, area.detailArea, aspect, bounds,
                                             state.miniWidth);
  Placed placed{mini.left, mini.top, mini.videoWidth, videoHeightOf(mini.videoWidth, aspect)};
  const double outerWidth = placed.videoWidth + kFrames;
  const double outerHeight = boundedHeightOf(placed.videoHeight);
  if (state.theatre) {
    placed.left = state.theatreLeft.value_or(bounds.left + (bounds.right - bounds.left - outerWidth) / 2);
    placed.top = state.theatreTop.value_or(bounds.top + (bounds.bottom - bounds.top - outerHeight) / 2);
  } else if (positionStored) {
    placed.left = *state.miniLeft;
    placed.top = *state.miniTop;
  }
  if (!state.dragging) {
    placed.left = std::clamp(placed.left, bounds.left, std::max(bounds.left, bounds.right - outerWidth));
    placed.top = std::clamp(placed.top, bounds.top, std::max(bounds.top, bounds.bottom - outerHeight));
  }
  return placed;
}

DisplayRect drawnRect(const Placed& placed, bool keyboardVisible) {
  const double bar = keyboardVisible ? 0 : kDisplayControlBar;
  return {placed.left, placed.top, placed.videoWidth + kFrames, placed.videoHeight + kFrames + bar};
}

void storePosition(DisplayWindowState& state, double left, double top) {
  if (state.theatre) {
    state.theatreLeft = left;
    state.theatreTop = top;
  } else {
    state.miniLeft = left;
    state.miniTop = top;
  }
}

}  // namespace

double displayBottomReserve(double safeBottom) {
  if (safeBottom <= 40) return std::max(8.0, 0.75 * safeBottom + 2);
  if (safeBottom >= 55.5 && safeBottom <= 56) return 24;
  return safeBottom + 8;
}

DisplayBounds displayWindowBounds(const DisplayArea& area) {
  DisplayBounds bounds;
  bounds.left = area.safe.left + kDisplayFrame;
  bounds.top = area.safe.top + kDisplayFrame;
  bounds.right = std::max(bounds.left, area.width - area.safe.right - kDisplayFrame);
  bounds.bottom = std::max(bounds.top, area.height - displayBottomReserve(area.safe.bottom));
  return bounds;
}

double clampedDisplayAspect(double aspect) {
  if (!std::isfinite(aspect)) return 16.0 / 9.0;
  return std::clamp(aspect, 0.5, 4.0);
}

DisplayWindowLayout layoutDisplayWindow(const DisplayWindowState& state, const DisplayArea& area) {
  if (state.fullScreen) {
    const double height = std::max(0.0, area.height - area.keyboardInset);
    return {true, {0, 0, area.width, height}, area.width, height, 1};
  }
  const auto placed = place(state, area);
  DisplayWindowLayout layout;
  layout.window = drawnRect(placed, state.keyboardVisible);
  layout.videoWidth = placed.videoWidth;
  layout.videoHeight = placed.videoHeight;
  layout.opacity = displayDismissOpacity(displayOverflow(layout.window, area));
  return layout;
}

double displayOverflow(const DisplayRect& window, const DisplayArea& area) {
  return std::max({-window.left, -window.top, window.left + window.width - area.width,
                   window.top + window.height - area.height});
}

double displayDismissOpacity(double overflow) {
  return 1 - 0.65 * std::clamp(overflow / kDisplayDismissOverflow, 0.0, 1.0);
}

DisplayWindowState moveDisplayWindow(const DisplayWindowState& state, const DisplayArea& area, double dx, double dy) {
  auto next = state;
  const auto shown = place(state, area);
  double left = shown.left;
  double top = shown.top;
  if (state.dragging) {
    left = (state.theatre ? state.theatreLeft : state.miniLeft).value_or(left);
    top = (state.theatre ? state.theatreTop : state.miniTop).value_or(top);
  }
  next.dragging = true;
  storePosition(next, left + dx, top + dy);
  if (!next.theatre) next.miniWidth = shown.videoWidth;
  next.dismissArmed = displayMoveDismisses(next, area);
  return next;
}

bool displayMoveDismisses(const DisplayWindowState& state, const DisplayArea& area) {
  if (state.fullScreen) return false;
  return displayOverflow(drawnRect(place(state, area), state.keyboardVisible), area) >= kDisplayDismissOverflow;
}

DisplayWindowState endDisplayMove(const DisplayWindowState& state, const DisplayArea& area) {
  auto next = state;
  next.dragging = false;
  next.dismissArmed = false;
  const auto clamped = place(next, area);
  storePosition(next, clamped.left, clamped.top);
  return next;
}

DisplayWindowState resizeDisplayWindow(const DisplayWindowState& state, const DisplayArea& area, DisplayCorner corner,
                                       double dx, double dy) {
  const double aspect = clampedDisplayAspect(state.aspect);
  const auto bounds = displayWindowBounds(area);
  const auto shown = place(state, area);
  const bool leftCorner = corner == DisplayCorner::topLeft || corner == DisplayCorner::bottomLeft;
  const bool topCorner = corner == DisplayCorner::topLeft || corner == DisplayCorner::topRight;
  const double right = shown.left + shown.videoWidth + kFrames;
  const double bottom = shown.top + boundedHeightOf(shown.videoHeight);

  const double byWidth = leftCorner ? -dx : dx;
  const double byHeight = (topCorner ? -dy : dy) * aspect;
  const double step = std::abs(byWidth) >= std::abs(byHeight) ? byWidth : byHeight;

  const double horizontalRoom = (leftCorner ? right - bounds.left : bounds.right - shown.left) - kFrames;
  const double verticalRoom =
      ((topCorner ? bottom - bounds.top : bounds.bottom - shown.top) - kFrames - kDisplayControlBar) * aspect;
  const double maximum = std::max(0.0, std::min(horizontalRoom, verticalRoom));
  // No room at all: a stored width of 0 would make the whole record unreadable.
  if (maximum <= 0) return state;
  const double width = std::clamp(shown.videoWidth + step, std::min(kDisplayMinimumWidth, maximum), maximum);

  auto next = state;
  next.theatre = false;
  next.miniWidth = width;
  next.miniLeft = leftCorner ? right - (width + kFrames) : shown.left;
  next.miniTop = topCorner ? bottom - boundedHeightOf(videoHeightOf(width, aspect)) : shown.top;
  return next;
}

}  // namespace vessa
