#include "domain/hosts/account_relay_candidates.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "domain/hosts/account_host.h"

namespace vessa {
namespace {

constexpr Duration kCandidateSpacing = milliseconds(25);

bool isDesktop(std::string_view platform) {
  return platform == "macos" || platform == "linux" || platform == "windows";
}

// An endpoint that names another listener epoch reaches a listener the
// capability does not speak for.
std::optional<ReachableEndpoint> ingressOf(const AccountHost& host) {
  const std::string& epoch = host.relayCapability->listenerEpoch;
  for (const auto& endpoint : host.reachableEndpoints) {
    const bool dialable = endpoint.source == ReachableEndpointSource::presenceGua ||
                          endpoint.source == ReachableEndpointSource::manualDevice;
    if (endpoint.transport != "app_auth_tcp_v1" || !dialable) continue;
    if (endpoint.listenerEpoch && *endpoint.listenerEpoch != epoch) continue;
    ReachableEndpoint ingress = endpoint;
    ingress.listenerEpoch = epoch;
    return ingress;
  }
  return std::nullopt;
}

}  // namespace

std::vector<AccountRelayCandidate> accountRelayCandidatesFor(std::string_view ownId,
                                                             const std::vector<AccountHost>& hosts,
                                                             std::string_view targetId) {
  std::vector<std::pair<const AccountHost*, ReachableEndpoint>> relays;
  for (const auto& host : hosts) {
    if (host.id == ownId || host.id == targetId || !host.canHost || host.waitingForConnectionDetails ||
        !isDesktop(host.platform) || !host.relayCapability) {
      continue;
    }
    if (auto ingress = ingressOf(host)) relays.emplace_back(&host, std::move(*ingress));
  }
  std::sort(relays.begin(), relays.end(), [](const auto& a, const auto& b) { return a.first->id < b.first->id; });
  std::vector<AccountRelayCandidate> candidates;
  candidates.reserve(relays.size());
  for (std::size_t i = 0; i < relays.size(); ++i) {
    candidates.push_back(AccountRelayCandidate{relays[i].first->id, std::string(targetId), std::move(relays[i].second),
                                               kCandidateSpacing * static_cast<std::int64_t>(i)});
  }
  return candidates;
}

}  // namespace vessa
