#pragma once

#include <optional>
#include <string>

#include "domain/settings/display_window_preferences.h"

namespace vessa {

// Where the full-screen controls sit, each axis within -1..1.
struct DisplayControlsAlignment {
  double x = 0;
  double y = 1;
  bool operator==(const DisplayControlsAlignment&) const = default;
};

// The floating display window as the frame holds it. The window exists
// exactly while `hostId` is set; sizes, positions and the remote toggles
// outlive a close for the next opening.
struct DisplayWindowState {
  std::optional<std::string> hostId;
  bool startDeferred = false;
  bool fullScreen = false;
  // Entered because the remote text input opened, not by the user.
  bool autoFullScreen = false;
  bool keyboardVisible = false;
  bool theatre = false;
  double aspect = 16.0 / 9.0;
  double miniWidth = 420;
  std::optional<double> miniLeft;
  std::optional<double> miniTop;
  std::optional<double> theatreLeft;
  std::optional<double> theatreTop;
  bool dragging = false;
  bool dismissArmed = false;
  DisplayControlsAlignment controlsAlignment;
  DisplayTwoFingerMode twoFingerMode = DisplayTwoFingerMode::viewport;
  bool quickAccess = false;
  bool coverScreen = false;
  bool restoreAttempted = false;

  bool open() const { return hostId.has_value(); }
  bool operator==(const DisplayWindowState&) const = default;
};

// A state change, and whether a restart should see it.
struct DisplayWindowStep {
  DisplayWindowState state;
  bool persist = false;
};

// The window as it opens for `hostId` from the stored preferences (none:
// the defaults); the flags of a closed window that nothing stores are kept.
DisplayWindowState openedDisplayWindow(const DisplayWindowState& current, const std::optional<DisplayWindowPrefs>& stored,
                                       std::string hostId, bool deferStart);
// Closed: the modes and gestures reset, the rest kept for the next opening.
DisplayWindowState closedDisplayWindow(const DisplayWindowState& current);

// What is stored for the state: the audio flags as `stored` has them (on
// when nothing is stored), no open host when closing or closed.
DisplayWindowPrefs displayWindowPrefsOf(const DisplayWindowState& state, const std::optional<DisplayWindowPrefs>& stored,
                                        bool closing);

DisplayWindowStep toggleDisplayFullScreen(const DisplayWindowState& state);
DisplayWindowStep toggleDisplayTheatre(const DisplayWindowState& state);
DisplayWindowStep toggleDisplayTwoFingerMode(const DisplayWindowState& state);
DisplayWindowStep toggleDisplayQuickAccess(const DisplayWindowState& state);
DisplayWindowStep toggleDisplayCoverScreen(const DisplayWindowState& state);
// The host was taken over locally: only an enabled cover is turned off.
DisplayWindowStep forceDisplayCoverScreenOff(const DisplayWindowState& state);
DisplayWindowStep displayRemoteStatesSynced(const DisplayWindowState& state, bool quickAccess, bool coverScreen);
// Changes below 0.001 are noise of the video's size.
DisplayWindowStep displayAspectReported(const DisplayWindowState& state, double aspect);
// The remote text input opened or closed: it takes the whole frame while
// open and gives it back only when it took it.
DisplayWindowStep displayKeyboardVisibility(const DisplayWindowState& state, bool visible);

}  // namespace vessa
