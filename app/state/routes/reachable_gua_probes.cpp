/*
 * Holds the probe statuses in a notifier and exposes them through a second provider that watches
 * it, so readers follow each replace().
 */
#include "state/routes/reachable_gua_probes.h"

namespace vessa {

const NotifierProvider<ReachableGuaProbeStatusesNotifier> reachableGuaProbeStatusesNotifierProvider(
    "reachableGuaProbeStatusesNotifier");

const Provider<const std::vector<ReachableGuaProbeStatus>> reachableGuaProbeStatusesProvider(
    "reachableGuaProbeStatuses", [](Ref ref) { return ref.watch(reachableGuaProbeStatusesNotifierProvider); });

}  // namespace vessa
