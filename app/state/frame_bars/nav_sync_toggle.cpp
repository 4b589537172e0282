/*
 * Gives the sync button its look for either state and carries out the switch itself, ending with
 * the text for the new state.
 */
#include "state/frame_bars/nav_sync_toggle.h"

#include "l10n/gen/app_localizations.h"
#include "state/app_core/core_providers.h"
#include "state/navigation/nav_context.h"
#include "state/settings/device_preferences.h"

namespace vessa {

NavSyncButtonLook navSyncButtonLook(bool enabled, const AppLocalizations& texts) {
  if (enabled) {
    return {std::string(texts.shellSyncNavigation()), std::string(texts.shellCrossDeviceNavigationSelect()),
            KitIcon::sync};
  }
  return {std::string(texts.shellSyncNavigationOff()), std::string(texts.shellCrossDeviceNavigationOff()),
          KitIcon::syncDisabled};
}

// The container and the texts are held by reference across the awaits, so both must outlive the
// task.
Task<std::string> setNavigationSync(ProviderContainer& container, bool enable, const AppLocalizations& texts) {
  if (enable) {
    auto database = container.read(databaseProvider);
    const std::string profileId = *container.read(navigationProfileIdProvider);
    // Awaited before the preference is set: in the other order sync could be on while the old
    // changes are still pending.
    co_await database->clearNavigationPending(profileId);
  }
  auto notifier = container.read(devicePreferencesProvider.notifier());
  co_await notifier->setNavSyncEnabled(enable);
  co_return std::string(enable ? texts.shellCrossDeviceNavigationContinue() : texts.shellCrossDeviceNavigationOff2());
}

}  // namespace vessa
