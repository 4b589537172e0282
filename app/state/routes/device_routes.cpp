#include "state/routes/device_routes.h"

#include <string>
#include <vector>

#include "services/connection/connection_diagnostics.h"

namespace vessa {
namespace {

ConnectionDiagnosticResult diagnosticResultOf(PresenceVerifyResult result) {
  using Result = ConnectionDiagnosticResult;
  switch (result) {
    case PresenceVerifyResult::verified: return Result::verified;
    case PresenceVerifyResult::missingKey: return Result::missingKey;
    case PresenceVerifyResult::expired: return Result::expired;
    case PresenceVerifyResult::badSignature: return Result::badSignature;
    case PresenceVerifyResult::parse: return Result::parse;
    case PresenceVerifyResult::presenceLiveTracked: return Result::presenceLiveTracked;
    case PresenceVerifyResult::presenceLiveAbsent: return Result::presenceLiveAbsent;
    case PresenceVerifyResult::presenceStaleTracked: return Result::presenceStaleTracked;
    case PresenceVerifyResult::presenceStaleAbsent: break;
  }
  return Result::presenceStaleAbsent;
}

// The log names routes, never addresses: an endpoint by its class,
// transport, source and port, the QUIC endpoint by its epoch.
std::vector<ConnectionDiagnosticCandidate> candidatesOf(const PresenceVerifyEvent& event) {
  if (event.irohEndpointEpoch) {
    return {ConnectionDiagnosticCandidate::relayCandidate(*event.irohEndpointEpoch, "iroh", "iroh")};
  }
  if (event.endpoint) {
    return {ConnectionDiagnosticCandidate{event.endpoint->routeClass, event.endpoint->transport, "presence_gua",
                                          static_cast<int>(event.endpoint->port)}};
  }
  return {};
}

}  // namespace

void DeviceRoutesNotifier::expireGuaDescriptors(Instant now, const PresenceVerifyRecorder& record) {
  const DeviceRoutes& current = state();
  DeviceRoutes next;
  next.isLive = current.isLive;
  next.lanIps = current.lanIps;
  bool dropped = false;
  for (const auto& [installationId, descriptors] : current.reachableDescriptors) {
    std::vector<PresenceReachableDescriptor> kept;
    for (const auto& descriptor : descriptors) {
      if (!descriptor.isExpiredAt(now)) {
        kept.push_back(descriptor);
        continue;
      }
      dropped = true;
      if (record) record(PresenceVerifyEvent{installationId, PresenceVerifyResult::expired, std::nullopt, descriptor.endpoint()});
    }
    if (!kept.empty()) next.reachableDescriptors[installationId] = std::move(kept);
  }
  for (const auto& [installationId, capability] : current.accountRelays) {
    if (capability.isExpiredAt(now)) {
      dropped = true;
    } else {
      next.accountRelays.emplace(installationId, capability);
    }
  }
  for (const auto& [installationId, descriptors] : current.irohDescriptors) {
    std::vector<IrohPresenceDescriptor> kept;
    for (const auto& descriptor : descriptors) {
      if (descriptor.isExpiredAt(now)) {
        dropped = true;
      } else {
        kept.push_back(descriptor);
      }
    }
    if (!kept.empty()) next.irohDescriptors[installationId] = std::move(kept);
  }
  if (dropped) setState(std::move(next));
}

const NotifierProvider<DeviceRoutesNotifier> deviceRoutesProvider("deviceRoutes");

PresenceVerifyRecorder presenceVerifyDiagnostics(std::shared_ptr<ConnectionDiagnostics> log) {
  return [log = std::move(log)](const PresenceVerifyEvent& event) {
    log->record(event.installationId, diagnosticResultOf(event.result), ConnectionDiagnosticStage::presenceVerify,
                DiagnosticRecord{.candidates = candidatesOf(event)});
  };
}

}  // namespace vessa
