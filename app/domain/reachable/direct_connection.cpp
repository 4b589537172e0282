/*
 * Reduces a set of probe results to one verdict and names single outcomes.
 */
#include "domain/reachable/direct_connection.h"

#include <algorithm>
#include <initializer_list>

namespace vessa {

const char* reachableGuaProbeOutcomeName(ReachableGuaProbeOutcome outcome) {
  switch (outcome) {
    case ReachableGuaProbeOutcome::reachable:
      return "reachable";
    case ReachableGuaProbeOutcome::refused:
      return "refused";
    case ReachableGuaProbeOutcome::timeout:
      return "timeout";
    case ReachableGuaProbeOutcome::unverified:
      // Leaving the switch shares the last return with values outside the enum, so a name always
      // comes back.
      break;
  }
  return "unverified";
}

DirectConnectionSummary summarizeDirectConnection(const std::vector<ReachableGuaProbeStatus>& probes) {
  using Outcome = ReachableGuaProbeOutcome;
  auto any = [&](std::initializer_list<Outcome> outcomes) {
    return std::any_of(probes.begin(), probes.end(), [&](const ReachableGuaProbeStatus& probe) {
      return std::find(outcomes.begin(), outcomes.end(), probe.outcome) != outcomes.end();
    });
  };
  // The order of the tests sets the precedence: {timeout, reachable} gives verified and
  // {unverified, refused} gives blocked. An empty list matches neither test and ends as
  // unverified.
  if (any({Outcome::reachable})) return DirectConnectionSummary::verified;
  if (any({Outcome::refused, Outcome::timeout})) return DirectConnectionSummary::blocked;
  return DirectConnectionSummary::unverified;
}

}  // namespace vessa
