#pragma once

#include <string>
#include <vector>

#include "domain/reachable/direct_connection.h"

namespace vessa {

class AppLocalizations;

struct DirectConnectionHelpStep {
  std::string title;
  std::string body;

  bool operator==(const DirectConnectionHelpStep&) const = default;
};

// What the direct-connection help shows for this device's probe results:
// the summary line, one line per probed address, the steps to open the
// router, modem and firewall, the re-check and the relay note.
struct DirectConnectionHelpModel {
  std::string title;
  DirectConnectionSummary summary = DirectConnectionSummary::unverified;
  std::string summaryText;
  std::vector<std::string> results;
  std::vector<DirectConnectionHelpStep> steps;
  std::string recheckLabel;
  // Shown while a re-check runs; the button waits meanwhile.
  bool recheckRunning = false;
  std::string recheckRunningText;
  std::string recheckLimit;
  std::string relayNote;

  bool operator==(const DirectConnectionHelpModel&) const = default;
};

// The router step names the port the probes tested, each once in the order
// probed.
DirectConnectionHelpModel directConnectionHelpModel(const AppLocalizations& texts,
                                                    const std::vector<ReachableGuaProbeStatus>& probes,
                                                    bool recheckRunning);

}  // namespace vessa
