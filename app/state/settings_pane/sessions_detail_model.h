#pragma once

// What the sessions section of the settings shows, apart from GTK: the
// switch that reveals hidden sessions with their number, and the automatic
// clean-up of finished sessions with the outcome of the last one.

#include <cstdint>
#include <string>

#include "core/base/instant.h"
#include "state/host_sessions/session_reaper.h"

namespace vessa {

class AppLocalizations;

struct SessionsDetailInputs {
  bool hiddenRevealed = false;
  // 0 while it loads.
  std::int64_t hiddenCount = 0;
  bool autoCleanupEnabled = true;
  SessionReapStatus reap;
  // "Clean up now" is asking the hosts what it would close.
  bool checking = false;
  Instant now = Instant::fromSecondsSinceEpoch(0, true);

  bool operator==(const SessionsDetailInputs&) const = default;
};

struct SessionsDetailModel {
  bool revealSwitchOn = false;
  // The count line and "Unhide all", only while hidden sessions are shown.
  bool hiddenCountShown = false;
  std::string hiddenCountText;
  bool unhideAllEnabled = false;

  bool autoCleanupSwitchOn = false;
  std::string lastCleanupText;
  std::string cleanUpLabel;
  bool cleanUpEnabled = false;

  bool operator==(const SessionsDetailModel&) const = default;
};

SessionsDetailModel sessionsDetailModel(const AppLocalizations& texts, const SessionsDetailInputs& inputs);

// "No sessions cleaned up yet." before any run, else the count and age of
// the last one.
std::string lastCleanupText(const AppLocalizations& texts, const SessionReapStatus& status, Instant now);

}  // namespace vessa
