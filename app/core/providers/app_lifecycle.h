#pragma once

#include <optional>

#include "core/providers/listenable.h"

namespace vessa {

// Where the application stands, fed by the runner from its window and read by
// providers. `paused` exists for completeness; the desktop never reports it.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

const char* toString(AppLifecycleState state);

// The desktop mapping: shown and focused = resumed, shown = inactive,
// not shown = hidden, shutting down = detached.
AppLifecycleState lifecycleStateFor(bool windowMapped, bool windowFocused, bool shuttingDown);

// The application's lifecycle value, fed by the window and read by providers
// and the performance diagnostics. Main thread only. Listeners are called
// synchronously, in the order they were added, each time the state changes,
// and read the new state with state().
class AppLifecycle : public Listenable {
 public:
  // Unknown until the runner reports the first state.
  std::optional<AppLifecycleState> state() const { return state_; }
  void set(AppLifecycleState state);

 private:
  std::optional<AppLifecycleState> state_;
};

}  // namespace vessa
