#pragma once

#include "core/async/task.h"
#include "domain/sync/downlink_round.h"
#include "domain/sync/downlink_values.h"

namespace vessa {

// The round's share of a feature that keeps no remote rows yet: nothing is
// pulled and no cursor stored, so its first real pull starts from the
// beginning.
class DatasetWithoutPull {
 public:
  Task<DownlinkDatasetStatus> reconcileForRound(DownlinkRound) { co_return DownlinkDatasetStatus::ok; }
  // No pending uploads to retry.
  void retryNow() {}
};

}  // namespace vessa
