#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

// The allow-list every telemetry event row's details pass through: known
// keys with allowed values are kept (numbers clamped into their range),
// unknown error words become "unknown", everything else is dropped, so no
// free text from a connection attempt ever leaves the device. A value that
// is not an object gives an empty object.
Json telemetryEventDetails(const Json& details);

// What telemetry needs of a route candidate: its route class word ("lan",
// "iroh", "relay", ...) and transport word. Never an address or a name.
struct ConnectionTelemetryCandidate {
  std::string routeClass;
  std::string transport;

  bool operator==(const ConnectionTelemetryCandidate&) const = default;
};

// "p0".."p5" for the routes the report tells apart; none for any other
// route, or for a route with a transport it is not known to use.
std::optional<std::string> telemetryRouteClass(const ConnectionTelemetryCandidate& candidate);

// The 17 network keys of a report from raw fields (client_ip, host_asn, ...),
// each value checked and null when it fails; anything but an object gives
// all of them null.
Json telemetryNetworkFields(const Json& raw);

// One diagnostic event of an attempt as telemetry takes it. The connection
// layer fills it from its own event so this layer stays free of it.
struct ConnectionTelemetryEvent {
  Instant time = Instant::fromMicrosecondsSinceEpoch(0, true);
  std::string stage;   // the stage's wire name
  std::string result;  // as the report writes it: "taken_over", "failed", ...
  std::vector<ConnectionTelemetryCandidate> candidates;
  std::optional<std::int64_t> durationMs;
  std::optional<std::string> errorType;
  std::optional<std::string> errorKind;
  std::optional<std::string> errorDetail;
  std::optional<std::string> causeDetail;
  std::optional<std::string> failurePhase;
  std::optional<std::string> errorOrigin;
  Json details = Json::object();

  bool operator==(const ConnectionTelemetryEvent&) const = default;
};

// Who is being reached and why, fixed when the attempt starts.
struct ConnectionTelemetryAttempt {
  std::string attemptId;
  std::optional<std::string> previousAttemptId;
  std::string trigger;  // "reconnect"; any other word is a manual attempt
  std::string hostInstallationId;
  std::optional<std::int64_t> hostAppBuild;
  Json hostHealthSnapshot = nullptr;  // already sanitised, or null
  std::string networkType;            // "wifi", "cellular", ...; others are "unknown"
};

// Turns the events of one connection attempt into bounded, sanitised rows and
// builds the attempt's report when it ends. Lives for one attempt; every call
// after the first finishOnce or discard is ignored.
class ConnectionTelemetryCollector {
 public:
  using StillAllowed = std::function<bool()>;
  using NetworkFieldsSource = std::function<Json()>;
  using Sink = std::function<void(Json report)>;

  // The start time is taken from `clock` now and dates the report.
  ConnectionTelemetryCollector(const Clock& clock, ConnectionTelemetryAttempt attempt, StillAllowed stillAllowed,
                               NetworkFieldsSource networkFields, Sink sink);

  // Whole milliseconds from the start, clamped to 0..3600000.
  std::int64_t elapsedMsAt(const Instant& time) const;

  // One row per candidate (one without); past 128 rows only a key stage gets
  // in, in place of the earliest non-key row. A withdrawn consent discards.
  void record(const ConnectionTelemetryEvent& event);
  // Hands the report to the sink unless consent was withdrawn meanwhile.
  // A winner makes the outcome "winner" even when its route has no class.
  void finishOnce(const std::optional<ConnectionTelemetryCandidate>& winner = std::nullopt);
  // Ends the attempt without a report.
  void discard();

  bool finished() const { return finished_; }
  const Instant& startedAt() const { return startedAt_; }
  // The rows recorded so far, in order.
  const Json& rows() const { return rows_; }

 private:
  Json rowFor(const ConnectionTelemetryEvent& event, const ConnectionTelemetryCandidate* candidate) const;
  Json report(const std::optional<ConnectionTelemetryCandidate>& winner) const;

  const Clock& clock_;
  ConnectionTelemetryAttempt attempt_;
  StillAllowed stillAllowed_;
  NetworkFieldsSource networkFields_;
  Sink sink_;
  Instant startedAt_;
  Json rows_ = Json::array();
  bool finished_ = false;
};

}  // namespace vessa
