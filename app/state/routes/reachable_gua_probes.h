#pragma once

#include <memory>
#include <vector>

#include "core/providers/providers.h"
#include "domain/reachable/direct_connection.h"

namespace vessa {

// The last probe statuses of this host's public IPv6 addresses, in address
// order; written by the route presence.
class ReachableGuaProbeStatusesNotifier : public Notifier<std::vector<ReachableGuaProbeStatus>> {
 public:
  std::vector<ReachableGuaProbeStatus> build() override { return {}; }
  void replace(std::vector<ReachableGuaProbeStatus> statuses) { setState(std::move(statuses)); }
};
extern const NotifierProvider<ReachableGuaProbeStatusesNotifier> reachableGuaProbeStatusesNotifierProvider;

// What the notifier holds, for readers.
extern const Provider<const std::vector<ReachableGuaProbeStatus>> reachableGuaProbeStatusesProvider;

}  // namespace vessa
