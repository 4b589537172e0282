#include "state/virtual_display/display_source.h"

#include <utility>

#include "state/app_core/core_providers.h"

namespace vessa {

const ProviderFamily<StreamProvider<std::optional<VirtualDisplayPreference>>, std::string>
    virtualDisplayPreferenceRowProvider(
        "virtualDisplayPreferenceRow",
        [](Ref ref, const std::string& hostId) {
          return ref.watch(databaseProvider)->watchVirtualDisplayPreference(hostId);
        },
        {.autoDispose = true});

Stream<VdSourcePreference> watchVirtualDisplayPreference(Ref ref, const std::string& hostId) {
  auto database = ref.watch(databaseProvider);
  return database->watchVirtualDisplayPreference(hostId).map(
      [database](const std::optional<VirtualDisplayPreference>& row) {
        if (!row) return VdSourcePreference{};
        return vdSourcePreferenceOf(row->mode, row->displayId, row->bundleId, row->virtualAspect);
      });
}

Task<void> setVirtualDisplayPreference(ProviderContainer& container, std::string hostId,
                                       VdSourcePreference preference) {
  auto database = container.read(databaseProvider);
  co_await database->setVirtualDisplayPreference(std::move(hostId), std::move(preference.mode), preference.displayId,
                                                 std::move(preference.bundleId),
                                                 std::string(vdVirtualAspectName(preference.virtualAspect)));
}

const ProviderFamily<StreamProvider<VdSourcePreference>, std::string> virtualDisplayPreferenceProvider(
    "virtualDisplayPreference", watchVirtualDisplayPreference, {.autoDispose = true});
const ProviderFamily<NotifierProvider<DisplayWakeIntentNotifier>, std::string> displayWakeIntentProvider(
    "displayWakeIntent", [](const std::string&) { return std::make_shared<DisplayWakeIntentNotifier>(); });
const ProviderFamily<NotifierProvider<RequestedDisplayWindowNotifier>, std::string> requestedDisplayWindowProvider("requestedDisplayWindow",
                                   [](const std::string&) { return std::make_shared<RequestedDisplayWindowNotifier>(); });

}  // namespace vessa
