#pragma once

// Runs the Grok discovery script of a project on a host and parses its
// answer on a worker.

#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/async/task.h"
#include "domain/discovery_grok/grok_session_discovery.h"

namespace vessa {

class SshHandle;

struct GrokDiscoveryRequest {
  std::string projectPath;
  std::vector<std::string> excludedPaths;
  bool exchangeProbe = true;
};

// None when the script did not finish; `now` from the loop's clock.
Task<std::optional<GrokSessionDiscovery>> discoverGrokSessions(SshHandle& handle, GrokDiscoveryRequest request,
                                                               Instant now);

}  // namespace vessa
