#pragma once

// What the caps and chips under the terminal share: the swap icon, and a
// touch on a key face as it turns into a tap.

#include <sigc++/connection.h>

#include <functional>
#include <optional>

#include "theme/cam16.h"

typedef struct _cairo cairo_t;

namespace Gtk {
class Widget;
}

namespace vessa::ui {

// Two arrows crossing paths, centred on (x, y) in a box of `size`.
void paintSwapIcon(cairo_t* cr, double x, double y, double size, Argb color);

// The primary button on a key face: down shows it pressed, up releases it
// and taps. Moving sideways past a few pixels is a drag of the strip around
// it and a lost grab is a cancel; both only release. The strip still sees
// every event, so that it can be dragged.
class KeyTouch {
 public:
  struct Handlers {
    std::function<void()> pressed;
    std::function<void()> released;
    std::function<void()> cancelled;
  };

  KeyTouch(Gtk::Widget& face, Handlers handlers);
  ~KeyTouch();
  KeyTouch(const KeyTouch&) = delete;
  KeyTouch& operator=(const KeyTouch&) = delete;

  // Whether the touch under way (or the last one) was cancelled.
  bool cancelled() const { return cancelled_; }
  // The face is going: nothing reaches the handlers any more.
  void detach();

 private:
  void cancel();

  Handlers handlers_;
  std::optional<double> pressX_;
  bool cancelled_ = false;
  sigc::connection press_, motion_, release_, grabBroken_;
};

}  // namespace vessa::ui
