#include "domain/hosts/device_routes.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/text/text_trim.h"
#include "domain/devices/device_key_proof.h"

namespace vessa {
namespace {

constexpr std::size_t kMaxReachableDescriptors = 4;
constexpr std::size_t kMaxIrohDescriptors = 4;
constexpr std::size_t kMaxEpochLabelBytes = 256;

void note(const PresenceVerifyRecorder& record, PresenceVerifyEvent event) {
  if (record) record(event);
}

void noteIroh(const PresenceVerifyRecorder& record, const std::string& installationId, PresenceVerifyResult result,
              std::string endpointEpoch) {
  note(record, {installationId, result, std::move(endpointEpoch), std::nullopt});
}

void noteEndpoint(const PresenceVerifyRecorder& record, const std::string& installationId,
                  PresenceVerifyResult result, std::optional<ReachableEndpoint> endpoint) {
  note(record, {installationId, result, std::nullopt, std::move(endpoint)});
}

PresenceVerifyResult resultOf(PresenceDescriptorVerifyFailure failure) {
  switch (failure) {
    case PresenceDescriptorVerifyFailure::expired: return PresenceVerifyResult::expired;
    case PresenceDescriptorVerifyFailure::missingKey: return PresenceVerifyResult::missingKey;
    case PresenceDescriptorVerifyFailure::badSignature: return PresenceVerifyResult::badSignature;
    case PresenceDescriptorVerifyFailure::parse: break;
  }
  return PresenceVerifyResult::parse;
}

// The epoch an unreadable descriptor is logged under.
std::string irohEndpointEpochLabel(const Json& value) {
  if (value.is_object()) {
    const auto epoch = value.find("endpoint_epoch");
    if (epoch != value.end() && epoch->is_string() && epoch->get_ref<const std::string&>().size() <= kMaxEpochLabelBytes) {
      return epoch->get<std::string>();
    }
  }
  return "unknown";
}

bool newerIroh(const IrohPresenceDescriptor& a, const IrohPresenceDescriptor& b) {
  return a.observedAtMs > b.observedAtMs;
}

// What one presence adds to the snapshot being built.
struct SnapshotBuilder {
  Instant now;
  const std::function<Instant(const RoutePresence&)>& receivedAtOf;
  const PresenceVerifyRecorder& record;
  DeviceRoutes routes;

  void add(const std::string& key, const RoutePresence& presence) {
    const Json& payload = presence.payload;
    if (!payload.is_object()) return;
    const auto named = payload.find("installation_id");
    const std::string id = named != payload.end() && named->is_string() ? named->get<std::string>() : key;
    if (id.empty() || id != key) return;
    const auto lan = payload.find("lan_ips");
    if (lan == payload.end() || !lan->is_array()) return;
    auto& addresses = routes.lanIps[id];
    for (const auto& element : *lan) {
      if (!element.is_string()) continue;
      std::string address(trimWhiteSpace(element.get_ref<const std::string&>()));
      if (!address.empty() && std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
        addresses.push_back(std::move(address));
      }
    }
    const auto version = payload.find("route_v");
    if (version == payload.end() || !version->is_number_integer() || *version != 2) return;
    const Instant receivedAt = receivedAtOf(presence).toUtc();
    addIroh(id, payload, receivedAt);
    addAccountRelay(id, payload, receivedAt);
    addReachable(id, payload, receivedAt);
  }

  void addIroh(const std::string& id, const Json& payload, Instant receivedAt) {
    const auto iroh = payload.find("iroh");
    if (iroh == payload.end() || iroh->is_null()) return;
    auto descriptor = IrohPresenceDescriptor::tryParse(*iroh, id, receivedAt);
    if (!descriptor || descriptor->isExpiredAt(now)) {
      noteIroh(record, id, descriptor ? PresenceVerifyResult::expired : PresenceVerifyResult::parse,
               irohEndpointEpochLabel(*iroh));
      return;
    }
    auto& kept = routes.irohDescriptors[id];
    kept.push_back(std::move(*descriptor));
    std::stable_sort(kept.begin(), kept.end(), newerIroh);
    if (kept.size() > kMaxIrohDescriptors) kept.resize(kMaxIrohDescriptors);
  }

  void addAccountRelay(const std::string& id, const Json& payload, Instant receivedAt) {
    const auto relay = payload.find("account_relay");
    if (relay == payload.end()) return;
    auto capability = PresenceAccountRelayCapability::tryParse(*relay, id, receivedAt);
    if (!capability || capability->isExpiredAt(now)) return;
    const auto kept = routes.accountRelays.find(id);
    if (kept == routes.accountRelays.end() || kept->second.observedAtMs < capability->observedAtMs) {
      routes.accountRelays.insert_or_assign(id, std::move(*capability));
    }
  }

  void addReachable(const std::string& id, const Json& payload, Instant receivedAt) {
    const auto listed = payload.find("reachable_endpoints");
    // A longer list than any writer makes is not read at all.
    if (listed == payload.end() || !listed->is_array() || listed->size() > kMaxReachableDescriptors) return;
    for (const auto& element : *listed) {
      auto descriptor = PresenceReachableDescriptor::tryParse(element, id, receivedAt);
      if (!descriptor) {
        noteEndpoint(record, id, PresenceVerifyResult::parse, std::nullopt);
      } else if (descriptor->isExpiredAt(now)) {
        noteEndpoint(record, id, PresenceVerifyResult::expired, descriptor->endpoint());
      } else {
        routes.reachableDescriptors[id].push_back(std::move(*descriptor));
      }
    }
  }
};

}  // namespace

std::optional<IrohPresenceDescriptor> DeviceRoutes::irohPresenceFor(const std::string& installationId,
                                                                    const std::optional<std::string>& publicKeyText,
                                                                    Instant now,
                                                                    const PresenceVerifyRecorder& record) const {
  const auto listed = irohDescriptors.find(installationId);
  if (listed == irohDescriptors.end() || listed->second.empty()) return std::nullopt;
  const PresenceKeyBlob key = presenceKeyBlob(publicKeyText);
  if (key.failure) {
    for (const auto& descriptor : listed->second) {
      noteIroh(record, installationId, resultOf(*key.failure), descriptor.endpointEpoch);
    }
    return std::nullopt;
  }
  std::vector<IrohPresenceDescriptor> newestFirst = listed->second;
  std::stable_sort(newestFirst.begin(), newestFirst.end(), newerIroh);
  const DeviceKeyVerifier verify = deviceKeyVerifier(key.blob);
  for (const auto& descriptor : newestFirst) {
    if (descriptor.isExpiredAt(now)) {
      noteIroh(record, installationId, PresenceVerifyResult::expired, descriptor.endpointEpoch);
      continue;
    }
    if (auto verified = descriptor.verified(now, verify)) {
      noteIroh(record, installationId, PresenceVerifyResult::verified, descriptor.endpointEpoch);
      return verified;
    }
    noteIroh(record, installationId, PresenceVerifyResult::badSignature, descriptor.endpointEpoch);
  }
  return std::nullopt;
}

std::vector<ReachableEndpoint> DeviceRoutes::reachableEndpointsFor(const std::string& installationId,
                                                                   const std::optional<std::string>& publicKeyText,
                                                                   Instant now,
                                                                   const PresenceVerifyRecorder& record) const {
  const bool tracked = tracks(installationId);
  const PresenceVerifyResult presence =
      isLive ? (tracked ? PresenceVerifyResult::presenceLiveTracked : PresenceVerifyResult::presenceLiveAbsent)
             : (tracked ? PresenceVerifyResult::presenceStaleTracked : PresenceVerifyResult::presenceStaleAbsent);
  noteEndpoint(record, installationId, presence, std::nullopt);
  std::vector<ReachableEndpoint> kept;
  const auto listed = reachableDescriptors.find(installationId);
  if (listed == reachableDescriptors.end()) return kept;
  for (const auto& descriptor : listed->second) {
    auto verification = descriptor.verifyEndpoint(publicKeyText, now);
    const PresenceVerifyResult result =
        verification.failure ? resultOf(*verification.failure) : PresenceVerifyResult::verified;
    noteEndpoint(record, installationId, result, descriptor.endpoint());
    if (verification.endpoint) kept.push_back(std::move(*verification.endpoint));
  }
  return normalizeReachableEndpoints(std::move(kept), now);
}

DeviceRoutes deviceRouteSnapshotFromPresence(const std::vector<RoutePresenceEntry>& state, Instant now,
                                             const std::function<Instant(const RoutePresence&)>& receivedAtOf,
                                             const PresenceVerifyRecorder& record) {
  SnapshotBuilder builder{now, receivedAtOf, record, {}};
  for (const auto& entry : state) {
    for (const auto& presence : entry.presences) {
      try {
        builder.add(entry.key, presence);
      } catch (const std::exception&) {
        // A presence that breaks a rule keeps what it added before the
        // failing step; the other presences still count.
      }
    }
  }
  return std::move(builder.routes);
}

}  // namespace vessa
