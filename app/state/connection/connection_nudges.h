#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/text/json.h"
#include "core/async/stream.h"
#include "database/tables/connection_telemetry_choices.h"
#include "domain/diagnostics/connection_telemetry.h"
#include "domain/diagnostics/telemetry_network_profile.h"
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

// What an attempt to an account machine tells telemetry when it starts.
struct TelemetryAttemptStart {
  std::string attemptId;
  // This device's private SSH key in PEM form; none when it has none.
  std::optional<std::string> privateKeyPem;
  std::optional<std::int64_t> hostAppBuild;
  // The machine's published network fields (`telemetryHostFields`), or an
  // empty object.
  Json hostTelemetryFields = Json::object();
  // The `connection_health` the machine publishes, not yet sanitised; null
  // when it publishes none.
  Json hostHealth = nullptr;
  std::string hostInstallationId;
  std::optional<std::string> previousAttemptId;
  std::string trigger;  // "manual" or "reconnect"
};

// The user's consent to connection telemetry: one per signed-in user and
// installation. It decides at every step whether telemetry may run, records
// the user's choices, observes the network profile and hands out one
// collector per attempt. This base allows nothing and records nothing; the
// application's consent is the one its provider gives.
class ConnectionTelemetryConsent {
 public:
  virtual ~ConnectionTelemetryConsent() = default;
  // Told by the connection nudges; an attempt's report then leaves out what
  // was seen on the earlier network.
  virtual void networkChanged() = 0;
  // Observes the network profile again when observing is allowed; the
  // fresh egress, or none.
  virtual Task<std::optional<ConnectionTelemetryEgress>> refreshNetworkProfile() { co_return std::nullopt; }
  // The user allowed telemetry, the backend acknowledged it within the last
  // 90 days and nothing blocks it.
  virtual bool allowed() const { return false; }
  // The network profile may be observed: as `allowed`, but an "allow" not
  // acknowledged yet or expired still counts.
  virtual bool mayObserve() const { return false; }
  // This host's telemetry profile while allowed, else an empty object.
  virtual Json hostProfile() const { return Json::object(); }
  // The addresses this device announces on the presence channel.
  virtual void observePresenceAddresses(const std::vector<std::string>&) {}

  // Records "allow", "decline" or "dismissed" (any other word is an
  // ArgumentError): a new consent period that waits for the backend, and
  // the unsent reports of the old one go. Fails as the database does.
  virtual Task<void> recordChoice(std::string choice);
  // Withdraws everything queued and stops recording.
  virtual Task<void> stopReports() { co_return; }
  // "user/installation/264/linux": what the prompt is claimed under.
  virtual std::string promptKey() const { return {}; }
  // True once per prompt key, and only while no choice exists for it.
  virtual Task<bool> claimPrompt() { co_return false; }
  // The choice of this user, installation and build, then every change.
  virtual Stream<std::optional<ConnectionTelemetryChoice>> watchChoice();
  // The attempt's collector while telemetry is allowed, else none.
  virtual std::shared_ptr<ConnectionTelemetryCollector> startAttempt(TelemetryAttemptStart) { return nullptr; }
  // Ends every timer and subscription; nothing is allowed afterwards.
  virtual void dispose() {}
};
// The consent of the signed-in user on this installation; none while
// either is unknown.
extern const Provider<ConnectionTelemetryConsent> connectionTelemetryConsentProvider;

// Counts the changes of the host telemetry profile; the device reporter
// publishes this device's record again at each.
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
