#include "domain/hosts/route_presence_payload.h"

#include <exception>
#include <string_view>

#include "domain/devices/device_key_proof.h"
#include "domain/hosts/account_relay_capability.h"
#include "domain/reachable/presence_reachable_descriptor.h"
#include "domain/reachable/reachable_gua.h"
#include "domain/routes/presence_wire.h"

namespace vessa {
namespace {

constexpr std::size_t kMaxReachableDescriptors = 4;

std::optional<Json> irohDescriptorOf(const IrohPresencePublication& publication, const std::string& installationId,
                                     std::int64_t observedAtMs, const std::string& privatePem) {
  try {
    return buildIrohPresenceDescriptor(
        publication.endpointEpoch, installationId, publication.nodeId, observedAtMs,
        [&privatePem](std::string_view message) { return signDeviceKeyMessage(message, privatePem); },
        publication.ticket);
  } catch (const std::exception&) {
    // The payload goes out without `iroh`; the presence service reports the
    // missing descriptor in the host's health.
    return std::nullopt;
  }
}

Json withoutSigning(Json object) {
  object.erase("observed_at_ms");
  object.erase("signature");
  return object;
}

}  // namespace

Json buildDeviceRoutePresencePayload(bool accountRelayReady, const std::string& installationId,
                                     const std::optional<IrohPresencePublication>& publication,
                                     const std::vector<std::string>& lanIps,
                                     const std::optional<ReachableListenerSnapshot>& listenerSnapshot, Instant now,
                                     const std::optional<std::string>& privatePem) {
  const std::int64_t observedAtMs = wireMilliseconds(now);
  std::optional<Json> iroh;
  if (publication && privatePem) iroh = irohDescriptorOf(*publication, installationId, observedAtMs, *privatePem);
  Json reachable = Json::array();
  if (listenerSnapshot && privatePem) {
    const auto& guas = listenerSnapshot->guas;
    for (std::size_t i = 0; i < guas.size() && i < kMaxReachableDescriptors; ++i) {
      if (!isGlobalUnicastIpv6(guas[i].address)) continue;
      reachable.push_back(buildSignedReachableDescriptor(guas[i].address, installationId,
                                                         listenerSnapshot->listenerEpoch, observedAtMs,
                                                         listenerSnapshot->port, *privatePem));
    }
  }
  Json payload = Json::object();
  payload["installation_id"] = installationId;
  payload["lan_ips"] = lanIps;
  payload["route_v"] = 2;
  payload["reachable_endpoints"] = std::move(reachable);
  if (iroh) payload["iroh"] = std::move(*iroh);
  if (accountRelayReady && listenerSnapshot && privatePem) {
    const std::string signature = signDeviceKeyMessage(
        accountRelayCapabilityMessage(installationId, listenerSnapshot->listenerEpoch, observedAtMs), *privatePem);
    Json relay = Json::object();
    relay["v"] = 1;
    relay["listener_epoch"] = listenerSnapshot->listenerEpoch;
    relay["observed_at_ms"] = observedAtMs;
    relay["signature"] = presenceSignatureText(signature);
    payload["account_relay"] = std::move(relay);
  }
  return payload;
}

std::string deviceRoutePresenceTrackingFingerprint(const Json& payload) {
  Json copy = payload;
  if (copy.is_object()) {
    if (const auto iroh = copy.find("iroh"); iroh != copy.end()) *iroh = irohPresenceTrackingKey(*iroh).value_or("");
    if (const auto reachable = copy.find("reachable_endpoints"); reachable != copy.end() && reachable->is_array()) {
      for (auto& element : *reachable) {
        if (element.is_object()) element = withoutSigning(std::move(element));
      }
    }
    if (const auto relay = copy.find("account_relay"); relay != copy.end() && relay->is_object()) {
      *relay = withoutSigning(std::move(*relay));
    }
  }
  return toJsonText(copy);
}

}  // namespace vessa
