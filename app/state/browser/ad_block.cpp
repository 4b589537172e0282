/*
 * Joins two independent facts about blocking: what the engine's channel can do and what the device
 * preference says. Support is asked through the channel, while the on/off value is watched from
 * the preferences. Writes go to the preferences notifier and come back through that watch.
 */
#include "state/browser/ad_block.h"

#include <memory>

#include "core/base/log.h"
#include "services/browser/ad_block_channel.h"
#include "state/desktop_presence/desktop_presence.h"
#include "state/settings/device_preferences.h"

namespace vessa {
namespace {

class AbsentAdBlockChannel final : public AdBlockChannel {
 public:
  Task<bool> isSupported() override { co_return false; }
};

Task<bool> askAdBlockSupport(Ref ref) {
  // The local pointer keeps the channel alive while its answer is awaited.
  auto channel = ref.read(adBlockChannelProvider);
  const bool supported = co_await channel->isSupported();
  co_return supported;
}

}  // namespace

const Provider<AdBlockChannel> adBlockChannelProvider("adBlockChannel", [](Ref ref) -> std::shared_ptr<AdBlockChannel> {
  std::shared_ptr<engine::BinaryMessenger> messenger;
  try {
    messenger = ref.read(appMessengerProvider);
  } catch (const std::exception& error) {
    logFailure("AdBlockChannel", "no engine, so pages never block", error.what());
    return std::make_shared<AbsentAdBlockChannel>();
  }
  return std::make_shared<AdBlockChannel>(*messenger);
});

const FutureProvider<bool> adBlockSupportedProvider("adBlockSupported", askAdBlockSupport);

const Provider<const bool> adBlockEnabledProvider("adBlockEnabled", [](Ref ref) {
  return std::make_shared<const bool>(
      ref.watch(devicePreferencesProvider.select([](const auto& prefs) { return prefs->adBlockEnabled; })));
});

const Provider<const bool> adBlockActiveProvider("adBlockActive", [](Ref ref) { return ref.watch(adBlockEnabledProvider); });

Task<void> setAdBlockEnabled(Ref ref, bool enabled) {
  auto preferences = ref.read(devicePreferencesProvider.notifier());
  co_await preferences->setAdBlockEnabled(enabled);
}

}  // namespace vessa
