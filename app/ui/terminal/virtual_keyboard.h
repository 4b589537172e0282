#pragma once

#include <gtkmm/eventbox.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {
class VirtualKeyboardModel;
}

namespace vessa::ui {

struct FrameContext;

// The app's own on-screen keyboard: a letters and a symbols page, a function
// row with sticky modifiers, shift with caps lock, accents on a long press
// and secondary actions on a swipe up. It types into nothing itself: text
// and named keys (with modifier names) go to its handlers, and the view that
// hosts it decides where they go. Every pointer that goes down on it is
// claimed from the frame's pane gestures. Its settings are read from
// kbSettingsProvider; its accent popup opens over the frame's overlay.
class VirtualKeyboard : public Gtk::EventBox {
 public:
  using TextHandler = std::function<void(const std::string& text)>;
  using KeyHandler = std::function<void(const std::string& key, const std::vector<std::string>& modifiers)>;

  // `onSwap`, when given, adds a swap key that calls it. `embedded`: inside
  // the input assist panel, which leaves a small bottom margin.
  VirtualKeyboard(const FrameContext& context, TextHandler onText, KeyHandler onKey,
                  std::function<void()> onSwap = {}, bool embedded = false);
  ~VirtualKeyboard() override;
  VirtualKeyboard(const VirtualKeyboard&) = delete;
  VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

  VirtualKeyboardModel& model();
  // The widget of the key with this id ("q", "shift", "space", "return" ...),
  // or null when the page shows none.
  Gtk::Widget* key(std::string_view id);
  // The open accent popup (it covers the overlay), or null.
  Gtk::Widget* accentPopup();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace vessa::ui
