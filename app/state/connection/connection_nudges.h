#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/text/json.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "platform/network_monitor.h"
#include "services/connection/conn_state.h"

namespace vessa {

class ConnectionManager;

// Why connections are being nudged, carried by the asynchronous context the
// nudge runs in.
struct NudgeContext {
  std::string source = "foreground";
  std::optional<std::string> eventKey;

  bool operator==(const NudgeContext&) const = default;
};

// The nudge context in force; "foreground" and no event key outside one.
NudgeContext currentNudgeContext();

struct ConnectionManagerNudges {
  // Runs manager.nudgeAll() with the source and event key as its context.
  static void nudgeFromSource(ConnectionManager& manager, std::string source,
                              std::optional<std::string> eventKey = std::nullopt);
};

// The user's consent to connection telemetry; told of network changes so
// that an attempt can say the network moved under it.
class ConnectionTelemetryConsent {
 public:
  virtual ~ConnectionTelemetryConsent() = default;
  virtual void networkChanged() = 0;
  // Observes the network profile again when observing is allowed.
  virtual Task<void> refreshNetworkProfile() { co_return; }
  // The user allowed telemetry and nothing blocks it.
  virtual bool allowed() const { return false; }
  // This host's telemetry profile while allowed, else an empty object.
  virtual Json hostProfile() const { return Json::object(); }
  // The addresses this device announces on the presence channel.
  virtual void observePresenceAddresses(const std::vector<std::string>&) {}
};
// None until telemetry consent exists in this build.
extern const Provider<ConnectionTelemetryConsent> connectionTelemetryConsentProvider;

// Changes whenever the host telemetry profile changes; it never does while
// there is no consent.
extern const Provider<const std::int64_t> connectionTelemetryHostRevisionProvider;

extern const Provider<NetworkMonitor> networkMonitorProvider;

// Retries the connections when the application returns to the foreground
// (source "foreground") and when the network changes (source "network", a
// new event key per change). Starts when first watched.
std::shared_ptr<const std::monostate> followConnectionNudges(Ref ref);
extern const Provider<const std::monostate> connectionNudgesProvider;

// Connects every paired machine that is online, can host and has shared its
// connection details, as soon as the account's machine list says so; a
// machine whose readiness changed makes its waiting connection retry
// (source "host_online"). Never disconnects; manual hosts and this computer
// are not its business. Watched for the whole life of the application.
std::shared_ptr<const std::monostate> runAutoConnect(Ref ref);
extern const Provider<const std::monostate> autoConnectProvider;

// The phase of the host's live connection, none without one. Never creates a
// connection.
std::shared_ptr<const std::optional<ConnPhase>> watchHostConnPhase(Ref ref, const std::string& hostId);
extern const ProviderFamily<Provider<const std::optional<ConnPhase>>, std::string> hostConnPhaseProvider;

}  // namespace vessa
