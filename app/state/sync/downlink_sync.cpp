#include "state/sync/downlink_sync.h"

#include <utility>

namespace vessa {

void DownlinkSync::useProfile(std::optional<std::string> profileId) {
  if (profileId == profileId_) return;
  ++generation_;
  profileId_ = std::move(profileId);
}

}  // namespace vessa
