#pragma once

#include <gtkmm/gesturemultipress.h>
#include <gtkmm/widget.h>

#include <functional>

#include "core/async/timer.h"
#include "core/memory/weak_ref.h"

namespace Gtk {
class Window;
}  // namespace Gtk

namespace vessa::ui {

class UnifiedOverlay;

// Until the user presses a pointer or a key after the app came to the
// foreground, nothing outside a pop-up of the overlay takes keyboard focus:
// a refused field gets it back with the first key typed.
class KeyboardEngagement {
 public:
  // `backPressed` runs for the mouse's back button.
  KeyboardEngagement(UnifiedOverlay& overlay, std::function<void()> backPressed);
  ~KeyboardEngagement();
  KeyboardEngagement(const KeyboardEngagement&) = delete;
  KeyboardEngagement& operator=(const KeyboardEngagement&) = delete;

  bool engaged() const { return engaged_; }
  // The frame's window now, or null; follows its presses, keys and focus.
  void attach(Gtk::Window* window);
  void setEngaged(bool engaged);
  // The app came to the foreground: what takes the focus before the user
  // engages gives it up, now and for a moment after.
  void suppressNow();
  void unfocus();

 private:
  void engageByKey(guint key);
  void forgetRefused();
  void onFocusChanged(Gtk::Widget* focus);
  // Takes the focus away, for the first key to give back.
  void refuse(Gtk::Widget& focus);

  UnifiedOverlay& overlay_;
  std::function<void()> backPressed_;
  bool engaged_ = false;
  Gtk::Window* window_ = nullptr;
  sigc::connection setFocus_;
  sigc::connection keyPressed_;
  Glib::RefPtr<Gtk::GestureMultiPress> pressed_;
  // The last widget refused the focus while the user was away.
  Gtk::Widget* refused_ = nullptr;
  sigc::connection refusedUnmapped_;
  Timer suppressTimer_;
  WeakRefFactory<KeyboardEngagement> weak_{this};
};

}  // namespace vessa::ui
