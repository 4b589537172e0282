#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/agent_control/agent_rate_limits.h"

namespace vessa {

// The usage windows of the accounts signed in on one host. Claude and Z.ai
// say why they have none; Codex has none without recent rollouts.
struct HostUsageLimits {
  std::optional<AgentRateLimitSnapshot> claude;
  std::optional<std::string> claudeError;
  std::optional<AgentRateLimitSnapshot> codex;
  std::optional<AgentRateLimitSnapshot> zai;
  std::optional<std::string> zaiError;
  bool operator==(const HostUsageLimits&) const = default;
};

// The last usage read per host, for the sheet to show while a new read
// runs. Changed in place without notifying: the sheet watches the read.
class RateLimitsCache {
 public:
  std::optional<HostUsageLimits> lastFor(const std::string& hostId) const;
  void put(const std::string& hostId, HostUsageLimits limits);

 private:
  std::map<std::string, HostUsageLimits> byHost_;
};

extern const Provider<RateLimitsCache> rateLimitsCacheProvider;

// Runs the three usage scripts on the host at once; fails with "Host not
// connected" without a live link and with the first failed run. Kept a
// minute after it was read; a refresh is an invalidation.
Task<HostUsageLimits> readHostUsageLimits(Ref ref, const std::string& hostId);
extern const ProviderFamily<FutureProvider<HostUsageLimits>, std::string> rateLimitsProvider;

}  // namespace vessa
