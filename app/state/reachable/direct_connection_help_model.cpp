/*
 * Builds the texts of the direct-connection help from the probe results. directConnectionHelpModel
 * takes the overall verdict from summarizeDirectConnection and leaves the wording of verdict,
 * results and ports to the local helpers. Summary, result lines and router step all come from the
 * same probes, and no state is kept between calls.
 */
#include "state/reachable/direct_connection_help_model.h"

#include <algorithm>

#include "l10n/gen/app_localizations.h"

namespace vessa {

namespace {

std::string resultText(const AppLocalizations& texts, const ReachableGuaProbeStatus& probe) {
  // Without a default label the compiler can warn when an outcome is added and not handled. The
  // unverified text after the switch also serves as the fallback; summaryText is built the same
  // way.
  switch (probe.outcome) {
    case ReachableGuaProbeOutcome::reachable:
      return texts.directConnectionHelpReachable(probe.address);
    case ReachableGuaProbeOutcome::refused:
      return texts.directConnectionHelpRefused(probe.address);
    case ReachableGuaProbeOutcome::timeout:
      return texts.directConnectionHelpTimedOut(probe.address);
    case ReachableGuaProbeOutcome::unverified:
      break;
  }
  return texts.directConnectionHelpUnverified(probe.address);
}

std::string summaryText(const AppLocalizations& texts, DirectConnectionSummary summary) {
  switch (summary) {
    case DirectConnectionSummary::verified:
      return std::string(texts.directConnectionVerified());
    case DirectConnectionSummary::blocked:
      return std::string(texts.directConnectionBlocked());
    case DirectConnectionSummary::unverified:
      break;
  }
  return std::string(texts.directConnectionUnverified());
}

std::string probedPorts(const std::vector<ReachableGuaProbeStatus>& probes) {
  std::vector<int> ports;
  for (const auto& probe : probes) {
    // Ports of 0 or less are left out, and the linear search keeps the order of first sight:
    // probes on 4000, 0, 5000 and 4000 give "4000, 5000". With no usable port the text is empty.
    if (probe.port > 0 && std::find(ports.begin(), ports.end(), probe.port) == ports.end()) ports.push_back(probe.port);
  }
  std::string text;
  for (const int port : ports) text += (text.empty() ? "" : ", ") + std::to_string(port);
  return text;
}

}  // namespace

DirectConnectionHelpModel directConnectionHelpModel(const AppLocalizations& texts,
                                                    const std::vector<ReachableGuaProbeStatus>& probes,
                                                    bool recheckRunning) {
  DirectConnectionHelpModel model;
  model.title = std::string(texts.directConnectionHelpTitle());
  model.summary = summarizeDirectConnection(probes);
  model.summaryText = summaryText(texts, model.summary);
  // One line per probe in the given order, without merging: two probes of one address give two
  // lines.
  for (const auto& probe : probes) model.results.push_back(resultText(texts, probe));
  model.steps = {
      {std::string(texts.directConnectionStepRouterTitle()), texts.directConnectionStepRouterBody(probedPorts(probes))},
      {std::string(texts.directConnectionStepModemTitle()), std::string(texts.directConnectionStepModemBody())},
      {std::string(texts.directConnectionStepFirewallTitle()), std::string(texts.directConnectionStepFirewallBody())},
      {std::string(texts.directConnectionStepRecheckTitle()), std::string(texts.directConnectionStepRecheckBody())},
  };
  model.recheckLabel = std::string(texts.directConnectionRecheck());
  // The running text below is filled in either way; this flag says whether it applies.
  model.recheckRunning = recheckRunning;
  model.recheckRunningText = std::string(texts.directConnectionRecheckRunning());
  model.recheckLimit = std::string(texts.directConnectionRecheckLimit());
  model.relayNote = std::string(texts.directConnectionRelayNote());
  return model;
}

}  // namespace vessa
