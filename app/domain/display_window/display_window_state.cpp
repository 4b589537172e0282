#include "domain/display_window/display_window_state.h"

#include <cmath>
#include <utility>

namespace vessa {

DisplayWindowState openedDisplayWindow(const DisplayWindowState& current, const std::optional<DisplayWindowPrefs>& stored,
                                       std::string hostId, bool deferStart) {
  const DisplayWindowPrefs prefs = stored.value_or(DisplayWindowPrefs{});
  DisplayWindowState next;
  next.restoreAttempted = current.restoreAttempted;
  next.hostId = std::move(hostId);
  next.startDeferred = deferStart;
  next.fullScreen = prefs.mode == DisplayViewMode::fullScreen;
  next.theatre = prefs.mode == DisplayViewMode::theatre ||
                 (prefs.mode == DisplayViewMode::fullScreen && prefs.lastWindowMode == DisplayViewMode::theatre);
  next.miniWidth = prefs.miniWidth;
  next.miniLeft = prefs.miniLeft;
  next.miniTop = prefs.miniTop;
  next.theatreLeft = prefs.theatreLeft;
  next.theatreTop = prefs.theatreTop;
  next.controlsAlignment = {prefs.fullScreenControlsX, prefs.fullScreenControlsY};
  next.twoFingerMode = prefs.twoFingerMode;
  next.quickAccess = prefs.quickAccessEnabled;
  next.coverScreen = prefs.coverScreenEnabled;
  return next;
}

DisplayWindowState closedDisplayWindow(const DisplayWindowState& current) {
  auto next = current;
  next.hostId.reset();
  next.fullScreen = false;
  next.autoFullScreen = false;
  next.dragging = false;
  next.dismissArmed = false;
  next.theatre = false;
  next.keyboardVisible = false;
  next.startDeferred = false;
  return next;
}

DisplayWindowPrefs displayWindowPrefsOf(const DisplayWindowState& state, const std::optional<DisplayWindowPrefs>& stored,
                                        bool closing) {
  DisplayWindowPrefs prefs;
  if (state.fullScreen && !state.autoFullScreen) {
    prefs.mode = DisplayViewMode::fullScreen;
  } else {
    prefs.mode = state.theatre ? DisplayViewMode::theatre : DisplayViewMode::mini;
  }
  prefs.lastWindowMode = state.theatre ? DisplayViewMode::theatre : DisplayViewMode::mini;
  prefs.miniLeft = state.miniLeft;
  prefs.miniTop = state.miniTop;
  prefs.miniWidth = state.miniWidth;
  prefs.theatreLeft = state.theatreLeft;
  prefs.theatreTop = state.theatreTop;
  prefs.fullScreenControlsX = state.controlsAlignment.x;
  prefs.fullScreenControlsY = state.controlsAlignment.y;
  prefs.twoFingerMode = state.twoFingerMode;
  prefs.quickAccessEnabled = state.quickAccess;
  prefs.coverScreenEnabled = state.coverScreen;
  if (stored) {
    prefs.audioEnabled = stored->audioEnabled;
    prefs.muteHostAudio = stored->muteHostAudio;
  }
  if (!closing) prefs.openHostId = state.hostId;
  return prefs;
}

DisplayWindowStep toggleDisplayFullScreen(const DisplayWindowState& state) {
  auto next = state;
  next.fullScreen = !state.fullScreen;
  next.autoFullScreen = false;
  next.keyboardVisible = false;
  // Leaving a full screen the keyboard brought changes nothing stored.
  return {next, !(state.fullScreen && state.autoFullScreen)};
}

DisplayWindowStep toggleDisplayTheatre(const DisplayWindowState& state) {
  auto next = state;
  next.fullScreen = false;
  next.autoFullScreen = false;
  next.theatre = !state.theatre;
  next.dragging = false;
  return {next, true};
}

DisplayWindowStep toggleDisplayTwoFingerMode(const DisplayWindowState& state) {
  auto next = state;
  next.twoFingerMode = state.twoFingerMode == DisplayTwoFingerMode::viewport ? DisplayTwoFingerMode::remote
                                                                              : DisplayTwoFingerMode::viewport;
  return {next, true};
}

DisplayWindowStep toggleDisplayQuickAccess(const DisplayWindowState& state) {
  auto next = state;
  next.quickAccess = !state.quickAccess;
  return {next, true};
}

DisplayWindowStep toggleDisplayCoverScreen(const DisplayWindowState& state) {
  auto next = state;
  next.coverScreen = !state.coverScreen;
  return {next, true};
}

DisplayWindowStep forceDisplayCoverScreenOff(const DisplayWindowState& state) {
  if (!state.coverScreen) return {state, false};
  auto next = state;
  next.coverScreen = false;
  return {next, true};
}

DisplayWindowStep displayRemoteStatesSynced(const DisplayWindowState& state, bool quickAccess, bool coverScreen) {
  if (state.quickAccess == quickAccess && state.coverScreen == coverScreen) return {state, false};
  auto next = state;
  next.quickAccess = quickAccess;
  next.coverScreen = coverScreen;
  return {next, true};
}

DisplayWindowStep displayAspectReported(const DisplayWindowState& state, double aspect) {
  if (!std::isfinite(aspect) || std::abs(aspect - state.aspect) < 0.001) return {state, false};
  auto next = state;
  next.aspect = aspect;
  return {next, false};
}

DisplayWindowStep displayKeyboardVisibility(const DisplayWindowState& state, bool visible) {
  auto next = state;
  if (visible && !state.fullScreen) {
    next.fullScreen = true;
    next.autoFullScreen = true;
    next.keyboardVisible = true;
  } else if (!visible && state.fullScreen && state.autoFullScreen) {
    next.fullScreen = false;
    next.autoFullScreen = false;
    next.keyboardVisible = false;
  } else {
    next.keyboardVisible = visible;
  }
  return {next, false};
}

}  // namespace vessa
