/*
 * Raises the generation, so work begun under an earlier one is outdated.
 */
#include "state/navigation/navigation_remote_sync.h"

namespace vessa {

void NavigationRemoteSync::suspendForAccountChange() {
  ++generation_;
  activeUserId_.reset();
}

}  // namespace vessa
