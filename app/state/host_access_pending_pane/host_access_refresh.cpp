/*
 * Starts a manual sync on a press and refuses further presses until a fixed timer ends, not until
 * the sync does.
 */
#include "state/host_access_pending_pane/host_access_refresh.h"

#include <memory>
#include <utility>

#include "state/sync/downlink_sync.h"

namespace vessa {
namespace {

// Holds the engine for the pass, which may outlive the pane.
Task<void> requestManualPass(std::shared_ptr<DownlinkSync> sync) { co_await sync->request(DownlinkReason::manual); }

}  // namespace

HostAccessRefresh::HostAccessRefresh(ProviderContainer& container, std::function<void()> changed)
    : container_(container), changed_(std::move(changed)) {}

void HostAccessRefresh::press() {
  if (refreshing_) return;
  // Set before the callback and the spawn, so a press made from within either is already refused.
  refreshing_ = true;
  if (changed_) changed_();
  spawn(requestManualPass(container_.read(downlinkSyncProvider)), "host access refresh");
  hold_.cancel();
  hold_ = Timer::oneShot(kHold, [this] {
    refreshing_ = false;
    if (changed_) changed_();
  });
}

}  // namespace vessa
