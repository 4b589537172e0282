/*
 * Turns the connection log into finished texts for the diagnostics sheet. The model builder walks
 * the events backwards and makes one row of each, with an age measured against a single shared
 * instant. Nothing here keeps state, so equal input gives equal rows.
 */
#include "state/diagnostics/connection_diagnostics_sheet_model.h"

#include <cstdint>

#include "l10n/gen/app_localizations.h"

namespace vessa {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;

ConnectionDiagnosticRow rowOf(const ConnectionDiagnosticEvent& event, Instant now, const AppLocalizations& texts) {
  ConnectionDiagnosticRow row;
  row.age = connectionDiagnosticAgeText(event.time, now, texts);
  row.stage = std::string(connectionDiagnosticStageValueName(event.stage)) + "  " +
              std::string(connectionDiagnosticResultValueName(event.result));
  row.detail = "host=" + event.hostKey;
  if (event.durationMs) row.detail += "  duration_ms=" + std::to_string(*event.durationMs);
  if (event.errorType) row.detail += "  error=" + *event.errorType;
  // Without candidates the field stays unset rather than holding a bare "candidates=".
  if (!event.candidates.empty()) {
    std::string line = "candidates=";
    for (std::size_t i = 0; i < event.candidates.size(); ++i) {
      if (i > 0) line += ", ";
      line += event.candidates[i].text();
    }
    row.candidates = std::move(line);
  }
  return row;
}

}  // namespace

std::optional<std::string> connectionDiagnosticShortAge(Instant time, Instant now) {
  // Division drops the fraction, so 4.9 s counts as 4. An event ahead of now gives zero or a
  // negative number and falls under the first limit below.
  const std::int64_t seconds = (now.microsecondsSinceEpoch() - time.microsecondsSinceEpoch()) / kMicrosPerSecond;
  if (seconds < 5) return std::nullopt;
  // Each unit is cut, not rounded: 119 s gives "1m", 3599 s gives "59m" and 86400 s gives "1d".
  if (seconds < 60) return std::to_string(seconds) + "s";
  if (seconds < 3600) return std::to_string(seconds / 60) + "m";
  if (seconds < 86400) return std::to_string(seconds / 3600) + "h";
  return std::to_string(seconds / 86400) + "d";
}

std::string connectionDiagnosticAgeText(Instant time, Instant now, const AppLocalizations& texts) {
  const auto age = connectionDiagnosticShortAge(time, now);
  if (!age) return std::string(texts.sessionJustNow());
  return texts.connectionDiagnosticsAge(*age);
}

ConnectionDiagnosticsSheetModel connectionDiagnosticsSheetModel(const std::vector<ConnectionDiagnosticEvent>& events,
                                                                Instant now, const AppLocalizations& texts) {
  ConnectionDiagnosticsSheetModel model;
  model.rows.reserve(events.size());
  // The log is oldest first, so walking it in reverse puts the newest row on top.
  for (auto event = events.rbegin(); event != events.rend(); ++event) model.rows.push_back(rowOf(*event, now, texts));
  model.showsEmpty = events.empty();
  model.copyEnabled = !events.empty();
  return model;
}

std::vector<std::string> relayRouteLines(const std::vector<RelayHopLabels>& hops, const std::string& channelLabel,
                                         const AppLocalizations& texts) {
  std::vector<std::string> lines;
  lines.reserve(hops.size());
  for (const auto& hop : hops) lines.push_back(texts.connectionDiagnosticsRelayRoute(hop.target, channelLabel, hop.relay));
  return lines;
}

}  // namespace vessa
