/*
 * Reduces the window's flags to one lifecycle state and tells listeners when the stored state
 * changes.
 */
#include "core/providers/app_lifecycle.h"

namespace vessa {

const char* toString(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::resumed: return "resumed";
    case AppLifecycleState::inactive: return "inactive";
    case AppLifecycleState::hidden: return "hidden";
    case AppLifecycleState::paused: return "paused";
    case AppLifecycleState::detached: return "detached";
  }
  return "unknown";
}

AppLifecycleState lifecycleStateFor(bool windowMapped, bool windowFocused, bool shuttingDown) {
  // The order decides: shutdown wins over both window flags, and an unmapped window is hidden even
  // when focused.
  if (shuttingDown) return AppLifecycleState::detached;
  if (!windowMapped) return AppLifecycleState::hidden;
  return windowFocused ? AppLifecycleState::resumed : AppLifecycleState::inactive;
}

void AppLifecycle::set(AppLifecycleState state) {
  // The empty initial value equals no state, so the first report notifies.
  if (state_ == state) return;
  state_ = state;
  notifyListeners();
}

}  // namespace vessa
