/*
 * Runs the display host for as long as its provider lives and ties two of its settings to the
 * device preferences. A change asked for through the host is only stored; the preference listeners
 * then apply it to the host and push the new state. Changes made elsewhere in the app take the
 * same path, so the preferences stay the one source. The provider's value is empty, as it is read
 * for its effect.
 */
#include "state/virtual_display/vd_host_service.h"

#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "config/virtual_display/display_port.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "domain/settings/display_window_preferences.h"
#include "engine/messenger.h"
#include "services/virtual_display/vd_host.h"
#include "state/app_core/app_messenger.h"
#include "state/settings/device_preferences.h"

namespace vessa {
namespace {

enum class HostSetting { coverScreen, quickAccess };

// Preferences without a display window entry count as the defaults.
DisplayWindowPrefs displayWindowOf(const std::shared_ptr<const DevicePrefs>& prefs) {
  return prefs->displayWindow.value_or(DisplayWindowPrefs{});
}

bool settingOf(const DisplayWindowPrefs& window, HostSetting setting) {
  return setting == HostSetting::coverScreen ? window.coverScreenEnabled : window.quickAccessEnabled;
}

// Writes only a real change; the watchers below then tell the plugin and
// the viewer.
Task<void> storeSetting(Ref ref, HostSetting setting, bool enabled) {
  // The host keeps the callbacks that lead here, so one can arrive after the provider is gone,
  // when ref must not be read.
  if (!ref.mounted()) co_return;
  const DisplayWindowPrefs window = displayWindowOf(ref.read(devicePreferencesProvider));
  // An equal value ends here, so a repeated request causes no write.
  if (settingOf(window, setting) == enabled) co_return;
  DisplayWindowChanges changes;
  if (setting == HostSetting::coverScreen) {
    changes.coverScreenEnabled = enabled;
  } else {
    changes.quickAccessEnabled = enabled;
  }
  const DisplayWindowPrefs next = window.copyWith(changes);
  // The whole window is written, so next starts from the current one and differs in a single flag.
  Future<void> written = ref.read(devicePreferencesProvider.notifier())->setDisplayWindow(next);
  co_await written;
}

// Holds the host weakly, so a setting still being applied does not keep a discarded host alive.
Task<void> applySetting(std::weak_ptr<VdHost> weak, HostSetting setting, bool enabled) {
  // Declared outside the block so that the locked pointer is released before the await.
  Task<void> applying;
  if (auto host = weak.lock()) {
    applying = setting == HostSetting::coverScreen ? host->applyCoverScreen(enabled) : host->applyQuickAccess(enabled);
  } else {
    co_return;
  }
  co_await std::move(applying);
  // Locked again because the host may have gone during the await. The sync comes last so that it
  // follows the applied setting.
  if (auto host = weak.lock()) host->pushStateSync();
}

void followSetting(const Ref& ref, const std::shared_ptr<VdHost>& host, HostSetting setting) {
  std::weak_ptr<VdHost> weak = host;
  std::function<void(const std::optional<bool>&, const bool&)> apply = [weak, setting](const std::optional<bool>&,
                                                                                       const bool& enabled) {
    spawn(applySetting(weak, setting, enabled), "display host setting");
  };
  // Narrows the preferences to one flag, so each listener deals with its own setting.
  auto stored = [setting](const auto& prefs) { return settingOf(displayWindowOf(prefs), setting); };
  ref.listen(devicePreferencesProvider.select(stored), std::move(apply), true);
}

}  // namespace

const Provider<const std::monostate> vdHostServiceProvider("vdHostService", [](Ref ref) {
  std::shared_ptr<engine::BinaryMessenger> messenger;
  // A missing messenger ends in an idle service instead of an error for whoever reads the
  // provider.
  try {
    messenger = ref.read(appMessengerProvider);
  } catch (...) {
    // Without the engine there is no display plugin to serve from.
    logFailure("display host", "not started", std::current_exception());
    return std::make_shared<const std::monostate>();
  }
  VdHostSettings settings;
  settings.readState = [ref] {
    // After disposal the host gets a default state, as the preferences can no longer be read.
    if (!ref.mounted()) return VdHostState{};
    const DisplayWindowPrefs window = displayWindowOf(ref.read(devicePreferencesProvider));
    return VdHostState{window.coverScreenEnabled, window.quickAccessEnabled};
  };
  settings.setCoverScreen = [ref](bool enabled) { return storeSetting(ref, HostSetting::coverScreen, enabled); };
  settings.setQuickAccess = [ref](bool enabled) { return storeSetting(ref, HostSetting::quickAccess, enabled); };
  VdHostOptions options;
  options.port = displayPort();
  // The host is given the accessors above and does not touch the preferences itself.
  auto host = VdHost::create(*messenger, EventLoop::current().clock(), std::move(settings), options);
  (void)host->start();
  // The engine outlives the container, so the messenger outlives the host.
  ref.onDispose([host, messenger] { host->dispose(); });
  // Follows the start, so the listeners act on a host that has been told to run.
  followSetting(ref, host, HostSetting::quickAccess);
  followSetting(ref, host, HostSetting::coverScreen);
  return std::make_shared<const std::monostate>();
});

}  // namespace vessa
