#include "state/routes/reachable_gua_probes.h"

namespace vessa {

const Provider<const std::vector<ReachableGuaProbeStatus>> reachableGuaProbeStatusesProvider(
    "reachableGuaProbeStatuses", [](Ref) { return std::make_shared<const std::vector<ReachableGuaProbeStatus>>(); });

}  // namespace vessa
