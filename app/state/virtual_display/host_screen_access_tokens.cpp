/*
 * Remembers session tokens in a map that one provider shares, a later record under the same key
 * replacing the earlier token.
 */
#include "state/virtual_display/host_screen_access_tokens.h"

namespace vessa {

void HostScreenAccessTokenRegistry::record(const std::string& sessionId, std::string token,
                                           std::optional<std::string> hostId) {
  tokens_[{std::move(hostId), sessionId}] = std::move(token);
}

std::optional<std::string> HostScreenAccessTokenRegistry::tokenFor(const std::optional<std::string>& hostId,
                                                                   const std::string& sessionId) const {
  if (auto found = tokens_.find({hostId, sessionId}); found != tokens_.end()) return found->second;
  // With only {none, "s1"} recorded, asking for host "h1" and "s1" gives that token. A token
  // recorded under a different host is not matched.
  if (auto found = tokens_.find({std::nullopt, sessionId}); found != tokens_.end()) return found->second;
  return std::nullopt;
}

const Provider<HostScreenAccessTokenRegistry> hostScreenAccessTokenRegistryProvider(
    "hostScreenAccessTokenRegistry", [](Ref) { return std::make_shared<HostScreenAccessTokenRegistry>(); });

}  // namespace vessa
