#pragma once

// The app's own keyboard apart from its drawing: the page, shift and the
// sticky modifiers, what each key sends, the gestures on a key and its
// accent popup. It types into nothing itself: text and named keys go to the
// handlers of the view that hosts it. Main loop only.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/settings/kb_settings.h"
#include "state/terminal/virtual_keyboard_layout.h"

namespace vessa {

struct KbAccentPopup {
  std::string keyId;
  // As shown and sent.
  std::vector<std::string> accents;
  bool operator==(const KbAccentPopup&) const = default;
};

class VirtualKeyboardModel {
 public:
  // A drag ending this far up or further runs the key's swipe action.
  static constexpr double kSwipeDistance = -18;

  struct Handlers {
    std::function<void(const std::string& text)> onText;
    std::function<void(const std::string& key, const std::vector<std::string>& modifiers)> onKey;
    // None: the keyboard has no swap key.
    std::function<void()> onSwap;
    // A key went down while the key sound is on.
    std::function<void()> onClick;
    // What the keys show changed: redraw.
    std::function<void()> changed;
  };

  // `swapKeyName` names the swap key, shown when there is a swap handler.
  VirtualKeyboardModel(Handlers handlers, bool embedded, std::string swapKeyName = {});
  VirtualKeyboardModel(const VirtualKeyboardModel&) = delete;
  VirtualKeyboardModel& operator=(const VirtualKeyboardModel&) = delete;

  const KbKeysState& keysState() const { return state_; }
  KbShift shift() const { return state_.shift; }
  bool symbols() const { return state_.symbols; }
  const KbSettings& settings() const { return settings_; }
  bool embedded() const { return embedded_; }
  // The names sent with a key: the locked modifiers in the order they were
  // locked, the armed ones not already listed in the order they were armed,
  // then "shift" while shift is on or locked.
  std::vector<std::string> modifierNames() const;
  bool modifiersActive() const { return !state_.oneShot.empty() || !state_.locked.empty(); }

  void setSettings(const KbSettings& settings);
  // While an input language is active, no key offers accents.
  void setLanguageActive(bool active);

  // The keys as they stand on a keyboard `width` wide.
  KbLayout layout(double width, double bottomInset = 0) const;

  // The gestures on a key, by its id. A press shows the key pressed; its
  // release runs the tap action. A drag started on a key with a swipe
  // action runs that action when it ends 18 or more up, else the tap.
  void press(std::string_view keyId);
  void startDrag(std::string_view keyId);
  void updateDrag(std::string_view keyId, double dy);
  void release(std::string_view keyId);
  // Nothing runs.
  void cancel(std::string_view keyId);
  // On a key offering accents: opens its popup, unless it is open already,
  // and the press runs nothing when it is released. True when it opened.
  bool longPress(std::string_view keyId);
  bool isPressed(std::string_view keyId) const;

  const std::optional<KbAccentPopup>& accentPopup() const { return popup_; }
  // A tap on a cell: the popup closes and the accent is typed.
  void chooseAccent(std::size_t index);
  // A tap elsewhere.
  void closeAccents();

  // A key's tap or swipe action.
  void run(const KbAction& action);

 private:
  struct Gesture {
    bool dragging = false;
    double distance = 0;
  };

  std::optional<KbKey> keyById(std::string_view id) const;
  void tapChar(const std::string& character);
  void tapKey(const std::string& name);
  void onAccent(const std::string& accent);
  void sendKey(const std::string& key, const std::vector<std::string>& modifiers);
  void toggleModifier(KbModifier modifier);
  void consumeSticky();
  // The popup's key offers no accents any more: it closes.
  void closeStalePopup();
  void notify();

  Handlers handlers_;
  bool embedded_;
  KbSettings settings_;
  KbKeysState state_;
  std::map<std::string, Gesture, std::less<>> gestures_;
  std::optional<KbAccentPopup> popup_;
};

}  // namespace vessa
