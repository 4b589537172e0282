/*
 * Holds the keyboard settings in memory and writes them to the config store. build() hands out the
 * defaults at once and starts restore(), which reads the store while restoring_ is true. Every
 * setter goes through change(), which updates the state first and then either saves the record or,
 * during the read, collects the change for restore() to apply and save.
 */
#include "state/settings/kb_settings_notifier.h"

#include <exception>

#include "core/base/log.h"
#include "data/preferences/config_store.h"
#include "state/app_core/core_providers.h"

namespace vessa {
namespace {

constexpr const char* kArea = "keyboard settings";

// Spawned without a waiter, so a failure ends here in the log. The store and the record are taken
// by value because the coroutine can outlive its caller.
Task<void> save(std::shared_ptr<ConfigStore> config, KbSettings settings) {
  try {
    co_await config->saveKbSettings(settings);
  } catch (const std::exception&) {
    logFailure(kArea, "saving failed; the settings stay as shown until the next change", std::current_exception());
  }
}

// `later` wins wherever it names a field.
KbSettings::Changes merged(const KbSettings::Changes& earlier, const KbSettings::Changes& later) {
  return {later.haptics ? later.haptics : earlier.haptics,
          later.keySound ? later.keySound : earlier.keySound,
          later.longPressAccents ? later.longPressAccents : earlier.longPressAccents,
          later.chineseEnabled ? later.chineseEnabled : earlier.chineseEnabled,
          later.japaneseEnabled ? later.japaneseEnabled : earlier.japaneseEnabled};
}

}  // namespace

KbSettings KbSettingsNotifier::build() {
  // A rebuild must not inherit changes collected for the previous read. restoring_ is set before
  // the start because restore() clears it; set afterwards, a read that finished at once would
  // leave it true and later changes would never be saved.
  earlyChanges_ = {};
  earlyChange_ = false;
  restoring_ = true;
  restored_ = restore().start();
  return KbSettings{};
}

Task<void> KbSettingsNotifier::restore() {
  // Held weakly across the read, so a pending load does not keep the notifier alive. The store is
  // fetched before the wait, when ref() is certainly still usable.
  std::weak_ptr<KbSettingsNotifier> weak = weak_from_this();
  std::shared_ptr<ConfigStore> config = ref().read(configStoreProvider);
  KbSettings stored;
  bool readable = true;
  try {
    stored = co_await config->loadKbSettings();
  } catch (const std::exception&) {
    logFailure(kArea, "the stored settings are unreadable; the defaults stay", std::current_exception());
    readable = false;
  }
  auto self = weak.lock();
  if (!self) co_return;
  self->restoring_ = false;
  if (!self->earlyChange_) {
    if (readable) self->setState(stored);
    co_return;
  }
  // Saved only now: an earlier save could have reached the store before the
  // read and been read back in place of the stored settings.
  const KbSettings next = (readable ? stored : self->state()).copyWith(self->earlyChanges_);
  self->setState(next);
  spawn(save(config, next), "keyboard settings save");
}

void KbSettingsNotifier::setHaptics(bool on) { change({.haptics = on}); }
void KbSettingsNotifier::setKeySound(bool on) { change({.keySound = on}); }
void KbSettingsNotifier::setLongPressAccents(bool on) { change({.longPressAccents = on}); }

void KbSettingsNotifier::change(const KbSettings::Changes& changes) {
  const KbSettings next = state().copyWith(changes);
  setState(next);
  // With haptics switched off during the read, the state shows it now, and restore() later saves
  // the stored record with haptics off.
  if (restoring_) {
    earlyChanges_ = merged(earlyChanges_, changes);
    earlyChange_ = true;
    return;
  }
  spawn(save(ref().read(configStoreProvider), next), "keyboard settings save");
}

const NotifierProvider<KbSettingsNotifier> kbSettingsProvider("kbSettings");

}  // namespace vessa
