#pragma once

// What covers the remote picture while there is none: a pure function of the
// session's values and the host connection's phase, so the view only draws.

#include <optional>
#include <string>

#include "services/connection/conn_state.h"
#include "state/virtual_display/virtual_display_session.h"

namespace vessa {

class AppLocalizations;

enum class DisplayOverlayKind { startPrompt, none, error, spinner, wakePrompt, disconnected };

enum class DisplayOverlaySurface { none, opaque, half, nearlyOpaque };

enum class DisplayUnlockButton { none, unlock, unlocking };

struct DisplayStateOverlayFacts {
  bool deferredStart = false;
  VdPhase phase = VdPhase::connecting;
  std::optional<VdError> error;
  bool firstFrameDecoded = false;
  bool wakeOffered = false;
  bool wakeInFlight = false;
  ConnPhase connection = ConnPhase::idle;
  bool unlockOffered = false;
  bool unlocking = false;
};

struct DisplayStateOverlayView {
  DisplayOverlayKind kind = DisplayOverlayKind::none;
  DisplayOverlaySurface surface = DisplayOverlaySurface::none;
  DisplayUnlockButton unlock = DisplayUnlockButton::none;
  // The wake prompt's button and tap act.
  bool wakeEnabled = false;
  bool operator==(const DisplayStateOverlayView&) const = default;
};

DisplayStateOverlayView displayStateOverlayView(const DisplayStateOverlayFacts& facts);

// The catalogue key of the headline for an error code.
enum class DisplayErrorHeadline {
  screenRecordingSetupWaiting,
  anotherDeviceUsingScreen,
  appHasNoWindow,
  hostSentNoVideo,
  windowOffScreenMove,
  hostAppVersionsDon,
  couldnTReachScreen,
  screenSharingFailedTry,
};

struct DisplayErrorBodyView {
  // "internal" when the error or its code is absent.
  std::string code;
  DisplayErrorHeadline headline = DisplayErrorHeadline::screenSharingFailedTry;
  std::string headlineText;
  // Empty: no detail line.
  std::string detail;
  bool operator==(const DisplayErrorBodyView&) const = default;
};

DisplayErrorHeadline displayErrorHeadline(const std::string& code);
std::string displayErrorHeadlineText(const AppLocalizations& texts, DisplayErrorHeadline headline);
DisplayErrorBodyView displayErrorBodyView(const std::optional<VdError>& error, const AppLocalizations& texts);

}  // namespace vessa
