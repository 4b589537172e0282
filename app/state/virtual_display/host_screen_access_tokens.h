#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/providers/providers.h"

namespace vessa {

// The screen access token each agent session was last started with, by
// (host id or none, session id). Memory only. Main loop only.
class HostScreenAccessTokenRegistry {
 public:
  void record(const std::string& sessionId, std::string token, std::optional<std::string> hostId = std::nullopt);
  // The host's entry, else the one without host, else none.
  std::optional<std::string> tokenFor(const std::optional<std::string>& hostId, const std::string& sessionId) const;

 private:
  std::map<std::pair<std::optional<std::string>, std::string>, std::string> tokens_;
};

extern const Provider<HostScreenAccessTokenRegistry> hostScreenAccessTokenRegistryProvider;

}  // namespace vessa
