#pragma once

// The input-language hooks of the app's own keyboard, apart from its view:
// the stored language is tried once per mount, a language switched off in
// the settings is dropped, and a switch waits for the input-method layer.
// On this platform no composer exists, so no language ever becomes active
// and the keyboard types directly. Main loop only.

#include <functional>
#include <optional>

#include "core/memory/weak_ref.h"
#include "domain/settings/device_prefs_enums.h"

namespace vessa {

class ImeService;
class ProviderContainer;

class KeyboardLanguage {
 public:
  struct Hooks {
    // Runs a step after the frame being built is drawn.
    std::function<void(std::function<void()>)> afterFrame;
    // The keyboard is still on screen.
    std::function<bool()> mounted;
    // The active language changed: redraw.
    std::function<void()> changed;
  };

  KeyboardLanguage(ProviderContainer& container, ImeService& ime, Hooks hooks);
  ~KeyboardLanguage();
  KeyboardLanguage(const KeyboardLanguage&) = delete;
  KeyboardLanguage& operator=(const KeyboardLanguage&) = delete;

  // At each build of the keyboard: reads the device preferences row and the
  // keyboard settings.
  void build();

  std::optional<ImeLanguage> active() const { return active_; }
  bool restoreTried() const { return restoreTried_; }

  // `store` also writes the outcome to the device preferences; the keyboard
  // itself never does, so the stored language is read but never changed.
  void switchTo(ImeLanguage language, bool store);
  void switchToNone(bool store);

 private:
  void storeLanguage(std::optional<ImeLanguage> language);
  void notify();

  ProviderContainer& container_;
  ImeService& ime_;
  Hooks hooks_;
  std::optional<ImeLanguage> active_;
  bool restoreTried_ = false;
  WeakRefFactory<KeyboardLanguage> weak_{this};
};

}  // namespace vessa
