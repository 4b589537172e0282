#pragma once

#include <memory>
#include <variant>

#include "core/async/future.h"
#include "core/providers/listenable.h"
#include "core/providers/providers.h"

namespace vessa {

namespace detail {
std::shared_ptr<ValueNotifier<bool>> followAppVisibility(const Ref& ref);
std::shared_ptr<ValueNotifier<bool>> followRouteActivity(const Ref& ref);
}  // namespace detail

// Whether the application is in the foreground: true at first, false while
// hidden, paused or detached, true again once resumed or inactive.
extern const Provider<ValueNotifier<bool>> appVisibleProvider;

// Whether the peer-to-peer QUIC route may run: always, unless the
// application is detached.
extern const Provider<ValueNotifier<bool>> irohP3ActiveProvider;

// How often the application went to paused or detached since the process
// started, as appVisibleProvider saw it. A connection attempt compares it
// before and after to tell whether it was suspended meanwhile.
int appSuspendCount();

// Completes once `visible` holds true (at once when it already does) or when
// `cancel` completes, whichever is first; an error of `cancel` counts as its
// completion. Never fails, and leaves no listener on `visible` behind.
Future<void> waitAppVisible(ValueNotifier<bool>& visible, const FutureBase& cancel);

// Home-screen shortcuts. This platform has none, so building it does nothing.
extern const Provider<const std::monostate> widgetShortcutsProvider;

}  // namespace vessa
