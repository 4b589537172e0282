// The route presence's provider sits above it: the host listener, the setup
// checks and telemetry consent it reads live in higher feature folders.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/app_core/app_visibility.h"
#include "state/auth/auth_providers.h"
#include "state/connection/connection_nudges.h"
#include "state/host_setup/host_setup_checks.h"
#include "state/reachable/reachable_listener_provider.h"
#include "state/routes/device_route_presence.h"

namespace vessa {

namespace {

// The callbacks keep their own copy of `ref` and may be called after the provider is gone, so each
// one tests mounted() before it reads.
DeviceRoutePresenceSources sourcesOf(const Ref& ref) {
  DeviceRoutePresenceSources sources;
  sources.listenerSnapshot = [ref]() -> std::optional<ReachableListenerSnapshot> {
    if (!ref.mounted()) return std::nullopt;
    return *ref.read(reachableListenerSnapshotProvider);
  };
  // Unmounted counts as ready here, while the snapshot above then counts as absent.
  sources.accountRelayStorageReady = [ref] { return !ref.mounted() || *ref.read(accountRelayStorageReadyProvider); };
  sources.observePresenceAddresses = [ref](const std::vector<std::string>& addresses) {
    if (!ref.mounted()) return;
    if (const auto consent = ref.read(connectionTelemetryConsentProvider)) consent->observePresenceAddresses(addresses);
  };
  return sources;
}

}  // namespace

const Provider<DeviceRoutePresence> deviceRoutePresenceProvider("deviceRoutePresence", [](Ref ref) {
  // The presence is held weakly by the callbacks below; a strong pointer in them would keep it
  // alive through its own subscriptions.
  auto presence = std::make_shared<DeviceRoutePresence>(ref, sourcesOf(ref));
  const std::weak_ptr<DeviceRoutePresence> weak = presence;
  // Listening keeps the listener of the signed-in user running.
  ref.listen(reachableListenerSnapshotProvider,
             [weak](const auto&, const std::shared_ptr<const std::optional<ReachableListenerSnapshot>>& next) {
               // A null pointer and an empty optional both count as no listener.
               if (const auto presence = weak.lock()) presence->listenerChanged(next && next->has_value());
             });
  ref.listen(accountRelayStorageReadyProvider, [weak](const auto&, const auto&) {
    if (const auto presence = weak.lock()) presence->refresh(true);
  });
  ref.listen(irohPresencePublicationProvider, [weak](const auto&, const auto&) {
    if (const auto presence = weak.lock()) presence->refresh(true);
  });
  ref.listen(
      authUserProvider,
      [weak](const std::optional<AsyncValue<std::optional<AuthUser>>>& previous,
             const AsyncValue<std::optional<AuthUser>>& next) {
        const auto presence = weak.lock();
        const std::optional<std::string> before = previous ? signedInUserIdOf(*previous) : std::nullopt;
        const std::optional<std::string> after = signedInUserIdOf(next);
        // Without a previous value the id is passed on even when it is empty, so the presence
        // learns that nobody is signed in. After that only a changed id gets through: a new auth
        // value for the same user does not start useUser again.
        if (!presence || (previous && before == after)) return;
        spawn(presence->useUser(after), "device routes user");
      },
      true);
  auto visible = ref.watch(appVisibleProvider);
  // The notifier stores this callback, so a strong pointer to the notifier inside it would be a
  // cycle that is never freed.
  const std::weak_ptr<ValueNotifier<bool>> weakVisible = visible;
  auto visibility = visible->addListener([weak, weakVisible] {
    const auto presence = weak.lock();
    const auto shown = weakVisible.lock();
    if (presence && shown) presence->visibilityChanged(shown->value());
  });
  // The visibility listener goes first, so no change of visibility reaches the presence once it is
  // disposed. The explicit dispose() ends its work even if someone else still holds a pointer to
  // it.
  ref.onDispose([weak, visibility = std::move(visibility)]() mutable {
    visibility.remove();
    if (const auto presence = weak.lock()) presence->dispose();
  });
  return presence;
});

}  // namespace vessa
