#pragma once

// What the connection diagnostics sheet shows of the app-wide log: one row
// per event, newest first, in the words of the catalogue. GTK-free so the
// rows are tested as tables.

#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "domain/connection/relay_hop_labels.h"
#include "services/connection/connection_diagnostics.h"

namespace vessa {

class AppLocalizations;

// How long ago, in whole units of the largest fitting size: "59s", "1m",
// "3h", "1d". None under 5 s (and for a time ahead of now), which reads as
// just now.
std::optional<std::string> connectionDiagnosticShortAge(Instant time, Instant now);
// The short age in the catalogue's words, or its just-now text.
std::string connectionDiagnosticAgeText(Instant time, Instant now, const AppLocalizations& texts);

struct ConnectionDiagnosticRow {
  std::string age;
  // The stage's and the result's own names, two spaces apart.
  std::string stage;
  // "host=", then "duration_ms=" and "error=" when the event has them.
  std::string detail;
  std::optional<std::string> candidates;
  bool operator==(const ConnectionDiagnosticRow&) const = default;
};

struct ConnectionDiagnosticsSheetModel {
  // Newest first.
  std::vector<ConnectionDiagnosticRow> rows;
  bool showsEmpty = true;
  bool copyEnabled = false;
  bool operator==(const ConnectionDiagnosticsSheetModel&) const = default;
};

// `events` oldest first, as the log keeps them; `now` is taken once for all.
ConnectionDiagnosticsSheetModel connectionDiagnosticsSheetModel(const std::vector<ConnectionDiagnosticEvent>& events,
                                                                Instant now, const AppLocalizations& texts);

// A line per hop; `channelLabel` names the relay route.
std::vector<std::string> relayRouteLines(const std::vector<RelayHopLabels>& hops, const std::string& channelLabel,
                                         const AppLocalizations& texts);

}  // namespace vessa
