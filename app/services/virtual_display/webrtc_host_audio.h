#pragma once

// Whether this computer runs a sound server for its user that the WebRTC
// stack can use: a host without one answers no WebRTC offer.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"

namespace vessa {

inline constexpr Duration kWebRtcHostAudioProbeLimit = seconds(5);

// The check runs a `/bin/sh -c` script that finds a running PipeWire pulse
// server or a working `pactl`, else starts PipeWire (with WirePlumber and
// its pulse server) or PulseAudio and asks `pactl` again a few times: true
// on exit status 0, false on any other status, a timeout or a failed start.
// Callers share a check in progress; a true answer is kept, a false one is
// forgotten so that the next call checks again. Never fails. Main loop only.
class WebRtcHostAudioCheck {
 public:
  // Variables set for the probe besides the inherited ones.
  explicit WebRtcHostAudioCheck(std::vector<std::pair<std::string, std::string>> environment = {})
      : environment_(std::move(environment)) {}

  Future<bool> ensure();

 private:
  std::vector<std::pair<std::string, std::string>> environment_;
  std::optional<Future<bool>> check_;
};

// The process's one check: a true answer holds for the life of the process.
Future<bool> ensureWebRtcHostAudio();

}  // namespace vessa
