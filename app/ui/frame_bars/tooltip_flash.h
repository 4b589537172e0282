#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <memory>

#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "ui/kit/tooltip_key.h"

namespace vessa::ui {

// Shows a button's tooltip by itself, for 5 s, each time `show` turns on, to
// point the user at the button; `onShown` runs only when the tooltip really
// came up.
class TooltipFlash {
 public:
  TooltipFlash(Gtk::Widget& carrier, TooltipKey key, std::function<void()> onShown);
  ~TooltipFlash();

  void setShow(bool show);
  const TooltipKey& key() const { return key_; }

 private:
  void flash();
  void flashNow();

  Gtk::Widget& carrier_;
  TooltipKey key_;
  std::function<void()> onShown_;
  bool show_ = false;
  Timer hide_;
  sigc::connection mapped_;
  WeakRefFactory<TooltipFlash> weak_{this};
};

}  // namespace vessa::ui
