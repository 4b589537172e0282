#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/async/clock.h"
#include "core/base/instant.h"
#include "core/text/json.h"
#include "core/async/stream.h"
#include "core/async/task_local.h"

namespace vessa {

// Declaration order is the lookup order by wire name.
enum class ConnectionDiagnosticStage {
  start, probeOk, ready, cancel, fail, grace, commitStart, commitEnd, probeWinner, finalWinner, gate,
  candidates, probe, dial, activate, winner, relayFallback, upgradeProbe, upgrade, presenceVerify, died,
};
std::string_view connectionDiagnosticStageWireName(ConnectionDiagnosticStage stage);
std::optional<ConnectionDiagnosticStage> connectionDiagnosticStageNamed(std::string_view wireName);
// The value's own name ("probeOk"), as the diagnostics sheet shows it.
std::string_view connectionDiagnosticStageValueName(ConnectionDiagnosticStage stage);

enum class ConnectionDiagnosticResult {
  skipped, snapshot, freeDirect, reachable, selected, succeeded, failed, fallback, hit, deferred, takenOver,
  miss, noCandidates, unsupported, verified, missingKey, expired, badSignature, parse, presenceLiveTracked,
  presenceLiveAbsent, presenceStaleTracked, presenceStaleAbsent,
};
// The value name, except takenOver: "taken_over".
std::string_view connectionDiagnosticResultText(ConnectionDiagnosticResult result);
// The value's own name, "takenOver" included.
std::string_view connectionDiagnosticResultValueName(ConnectionDiagnosticResult result);

// A route candidate as the log names it: never an address or host name.
struct ConnectionDiagnosticCandidate {
  std::string routeClass;
  std::string transport;
  std::string source;
  int port = 0;

  // A hop without a port; the hosted relay's class is written "relay".
  static ConnectionDiagnosticCandidate relayCandidate(std::string source, std::string_view routeClassWireName,
                                                      std::string transport);
  // "lan/ssh/presence_lan:22"; no ":port" when the port is 0.
  std::string text() const;

  bool operator==(const ConnectionDiagnosticCandidate&) const = default;
};

struct ConnectionDiagnosticEvent {
  Instant time = Instant::fromMicrosecondsSinceEpoch(0, true);
  std::string hostKey;
  ConnectionDiagnosticStage stage = ConnectionDiagnosticStage::start;
  std::vector<ConnectionDiagnosticCandidate> candidates;
  ConnectionDiagnosticResult result = ConnectionDiagnosticResult::skipped;
  std::optional<std::int64_t> durationMs;
  std::optional<std::string> errorType;
  std::optional<std::string> errorKind;
  std::optional<std::string> errorDetail;
  std::optional<std::string> causeDetail;
  std::optional<std::string> failurePhase;
  std::optional<std::string> errorOrigin;
  // Plain values only (text, integer, boolean, null), in insertion order.
  Json details = Json::object();

  bool operator==(const ConnectionDiagnosticEvent&) const = default;
};

// The optional parts of ConnectionDiagnostics::record.
struct DiagnosticRecord {
  std::vector<ConnectionDiagnosticCandidate> candidates;
  Json details = Json::object();
  std::optional<Duration> duration;
  std::exception_ptr error;
  // Replaces the computed error type in the event and the export.
  std::optional<std::string> errorDetail;
};

// The in-memory log of what this device did to reach its hosts: the newest
// 300 events, for the diagnostics sheet and the telemetry collector. A log
// with a forward target keeps nothing and passes every record on.
class ConnectionDiagnostics {
 public:
  static constexpr std::size_t kCapacity = 300;
  using EventCallback = std::function<void(const ConnectionDiagnosticEvent&)>;

  explicit ConnectionDiagnostics(ConnectionDiagnostics* forwardTo = nullptr, EventCallback onEvent = {});
  ConnectionDiagnostics(const ConnectionDiagnostics&) = delete;
  ConnectionDiagnostics& operator=(const ConnectionDiagnostics&) = delete;

  // The log of the attempt the caller runs in, or null outside one.
  static ConnectionDiagnostics* current();
  // Runs `body` (and everything it starts) with `log` as the current log.
  template <class Body>
  static decltype(auto) run(ConnectionDiagnostics& log, Body&& body) {
    return slot().run(&log, std::forward<Body>(body));
  }

  ConnectionDiagnosticEvent record(std::string_view hostKey, ConnectionDiagnosticResult result,
                                   ConnectionDiagnosticStage stage, DiagnosticRecord extra = {});
  // Oldest first.
  std::vector<ConnectionDiagnosticEvent> snapshot() const;
  // The new snapshot after each event this log keeps, delivered at once to
  // the listeners present; nothing is kept for later listeners.
  Stream<std::vector<ConnectionDiagnosticEvent>> changes() const { return changes_.stream(); }
  // One line per event, oldest first, no trailing line feed.
  std::string exportText() const;

 private:
  static const TaskLocal<ConnectionDiagnostics*>& slot();

  ConnectionDiagnostics* forwardTo_;
  EventCallback onEvent_;
  std::deque<ConnectionDiagnosticEvent> events_;
  StreamController<std::vector<ConnectionDiagnosticEvent>> changes_ =
      StreamController<std::vector<ConnectionDiagnosticEvent>>::broadcast(true);
};

// Error classification shared by the log and the telemetry.
// "timeout", "authentication", "policy", "transport", "unavailable" or
// "unknown"; none without an error.
std::optional<std::string> connectionErrorKind(const std::exception_ptr& error);
std::optional<std::string> connectionErrorDetail(const std::exception_ptr& error);
// "error_detail", "error_cause", socket fields, "error_origin", ...; an
// empty object without an error.
Json connectionErrorFields(const std::exception_ptr& error);

}  // namespace vessa
