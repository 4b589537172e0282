/*
 * Builds the shared pulse clock and makes it follow the application's lifecycle through one
 * callback, run at creation and handed to the lifecycle as a listener.
 */
#include "state/kit/pulse/pulse_scope.h"

namespace vessa {

const Provider<PulseTick> pulseTickProvider("pulseTick", [](Ref ref) {
  auto tick = std::make_shared<PulseTick>();
  auto lifecycle = ref.watch(appLifecycleProvider);
  // Held weakly, so the registered callback does not keep the clock alive.
  std::weak_ptr<PulseTick> weak = tick;
  auto follow = [weak, lifecycle] {
    auto tick = weak.lock();
    if (!tick) return;
    auto state = lifecycle->state();
    if (!state) return;
    switch (*state) {
      case AppLifecycleState::resumed:
        tick->setForeground(true);
        break;
      case AppLifecycleState::inactive:
        break;
      case AppLifecycleState::hidden:
      case AppLifecycleState::paused:
      case AppLifecycleState::detached:
        tick->setForeground(false);
        break;
    }
  };
  // Applies a state that is already known, without waiting for a change.
  follow();
  auto registration = std::make_shared<ListenerRegistration>(lifecycle->addListener(follow));
  ref.onDispose([registration] { registration->remove(); });
  return tick;
});

}  // namespace vessa
