#include "state/app_core/boot_snapshots.h"

#include "data/preferences/config_store.h"

namespace vessa {

Task<BootSnapshots> loadBootSnapshots(std::shared_ptr<PreferenceStore> preferences) {
  auto config = std::make_shared<ConfigStore>(std::move(preferences));
  // Both reads start before either is awaited, so together they take one
  // limit, not two. A read that outlives its limit still needs the store.
  auto navRead = config->loadNavBoot().start();
  auto appearanceRead = config->loadAppearanceBoot().start();
  navRead.onComplete([config] {});
  appearanceRead.onComplete([config] {});
  auto nav = guardBootLoad(std::move(navRead), NavBootSnapshot{}, "navBoot").start();
  auto appearance = guardBootLoad(std::move(appearanceRead), AppearanceBootSnapshot{}, "appearanceBoot").start();
  BootSnapshots snapshots;
  snapshots.nav = co_await nav;
  snapshots.appearance = co_await appearance;
  co_return snapshots;
}

const Provider<const NavBootSnapshot> navBootSnapshotProvider(
    "navBootSnapshot", [](Ref) { return std::make_shared<const NavBootSnapshot>(); });

}  // namespace vessa
