#include "state/app_core/app_visibility.h"

#include "state/app_core/app_lifecycle_provider.h"

namespace vessa {
namespace {

int suspendCount = 0;  // main thread only

// A notifier that `onChange` updates on every lifecycle change, for as long
// as the provider that made it lives.
template <class OnChange>
std::shared_ptr<ValueNotifier<bool>> notifierFollowingLifecycle(const Ref& ref, bool initial, OnChange onChange) {
  auto notifier = std::make_shared<ValueNotifier<bool>>(initial);
  std::weak_ptr<ValueNotifier<bool>> target = notifier;
  auto lifecycle = ref.watch(appLifecycleProvider);
  auto listener = lifecycle->addListener([target, onChange, source = lifecycle.get()] {
    auto state = source->state();
    auto value = target.lock();
    if (state && value) onChange(*state, *value);
  });
  ref.onDispose([lifecycle, listener = std::move(listener)]() mutable { listener.remove(); });
  return notifier;
}

}  // namespace

namespace detail {

std::shared_ptr<ValueNotifier<bool>> followAppVisibility(const Ref& ref) {
  return notifierFollowingLifecycle(ref, true, [](AppLifecycleState state, ValueNotifier<bool>& visible) {
    if (state == AppLifecycleState::paused || state == AppLifecycleState::detached) ++suspendCount;
    visible.setValue(state == AppLifecycleState::resumed || state == AppLifecycleState::inactive);
  });
}

std::shared_ptr<ValueNotifier<bool>> followRouteActivity(const Ref& ref) {
  bool detached = ref.watch(appLifecycleProvider)->state() == AppLifecycleState::detached;
  return notifierFollowingLifecycle(ref, !detached, [](AppLifecycleState state, ValueNotifier<bool>& active) {
    active.setValue(state != AppLifecycleState::detached);
  });
}

}  // namespace detail

int appSuspendCount() { return suspendCount; }

Future<void> waitAppVisible(ValueNotifier<bool>& visible, const FutureBase& cancel) {
  if (visible.value()) return Future<void>::fromValue();
  // Held by the listener and by the cancel callback, so it lives until the
  // later of the two is gone; finishing removes the listener.
  struct Wait {
    Completer<void> done;
    ListenerRegistration listener;
    void finish() {
      done.tryComplete();
      listener.remove();
    }
  };
  auto wait = std::make_shared<Wait>();
  auto* source = &visible;
  wait->listener = visible.addListener([wait, source] {
    if (source->value()) wait->finish();
  });
  if (cancel.valid()) {
    cancel.onCompleteWith([wait](const FutureBase& cancelled) {
      (void)cancelled.error();  // a failed cancel still ends the wait
      wait->finish();
    });
  }
  return wait->done.future();
}

const Provider<ValueNotifier<bool>> appVisibleProvider("appVisible", detail::followAppVisibility);
const Provider<ValueNotifier<bool>> irohP3ActiveProvider("irohP3Active", detail::followRouteActivity);
const Provider<const std::monostate> widgetShortcutsProvider("widgetShortcuts", [](Ref) {
  return std::make_shared<const std::monostate>();
});

}  // namespace vessa
