/*
 * Drives which input language the keyboard uses, with active_ as the single result. build runs
 * during a frame, so it only queues its switches through afterFrame and never changes active_
 * itself. The queued steps and the wait on the input-method layer hold a weak reference and check
 * mounted before they act.
 */
#include "state/keyboard/keyboard_language.h"

#include "core/async/task.h"
#include "core/providers/provider_container.h"
#include "services/ime/ime_service.h"
#include "state/settings/device_preferences.h"
#include "state/settings/kb_settings_notifier.h"

namespace vessa {

// afterFrame and mounted are called unchecked and must be set; only changed may be empty.
KeyboardLanguage::KeyboardLanguage(ProviderContainer& container, ImeService& ime, Hooks hooks)
    : container_(container), ime_(ime), hooks_(std::move(hooks)) {}

KeyboardLanguage::~KeyboardLanguage() { weak_.invalidate(); }

void KeyboardLanguage::build() {
  const auto settings = container_.read(kbSettingsProvider);
  const auto& row = container_.read(devicePreferencesRowProvider);
  const auto weak = weak_.weakRef();
  // Tried once the row itself has arrived: a device without one has no
  // stored language.
  const auto* stored = row.hasValue() ? row.valueOrNull() : nullptr;
  // The flag is set before the name is checked, so a stored language that is unknown or switched
  // off now is not tried again when it is enabled later.
  if (!restoreTried_ && stored && *stored) {
    restoreTried_ = true;
    const auto& name = (*stored)->keyboardLanguage;
    // An unknown name, or none, is ignored.
    const auto language = name ? valueByName<ImeLanguage>(*name) : std::nullopt;
    if (language && settings->isEnabled(*language)) {
      hooks_.afterFrame([weak, language = *language] {
        auto* self = weak.get();
        // A language made active between the build and this step wins over the stored one.
        if (self && self->hooks_.mounted() && !self->active_) self->switchTo(language, false);
      });
    }
    return;
  }
  if (active_ && !settings->isEnabled(*active_)) {
    hooks_.afterFrame([weak, language = *active_] {
      auto* self = weak.get();
      // Both conditions are checked again here, since the user may have switched language or
      // turned this one back on before the frame ended.
      if (!self || !self->hooks_.mounted() || self->active_ != language) return;
      if (!self->container_.read(kbSettingsProvider)->isEnabled(language)) self->switchToNone(false);
    });
  }
}

void KeyboardLanguage::switchTo(ImeLanguage language, bool store) {
  if (ime_.composerFor(language) != nullptr) {
    active_ = language;
    notify();
    if (store) storeLanguage(language);
    return;
  }
  // Draw the keyboard as it is first; the preparation may take a while where
  // an engine exists.
  notify();
  const auto weak = weak_.weakRef();
  ime_.ensureReady().onComplete([weak, language, store] {
    auto* self = weak.get();
    if (!self || !self->hooks_.mounted()) return;
    // Without a composer even after the preparation, the outcome is no language, and with `store`
    // set that empty value is what gets written.
    self->active_ = self->ime_.composerFor(language) != nullptr ? std::optional(language) : std::nullopt;
    self->notify();
    if (store) self->storeLanguage(self->active_);
  });
}

void KeyboardLanguage::switchToNone(bool store) {
  active_.reset();
  notify();
  if (store) storeLanguage(std::nullopt);
}

void KeyboardLanguage::storeLanguage(std::optional<ImeLanguage> language) {
  spawn(toTask(container_.read(devicePreferencesProvider.notifier())->setKeyboardLanguage(language)),
        "keyboard language store");
}

void KeyboardLanguage::notify() {
  if (hooks_.changed) hooks_.changed();
}

}  // namespace vessa
