/*
 * Shows a widget's tooltip for five seconds when setShow turns from false to true. flash waits for
 * an idle turn and, if need be, for the carrier to be mapped; flashNow then shows the tooltip and
 * starts the timer that hides it.
 */
#include "ui/frame_bars/tooltip_flash.h"

#include <glibmm/main.h>

namespace vessa::ui {

constexpr auto kFlashShown = std::chrono::seconds(5);

TooltipFlash::TooltipFlash(Gtk::Widget& carrier, TooltipKey key, std::function<void()> onShown)
    : carrier_(carrier), key_(std::move(key)), onShown_(std::move(onShown)) {}

TooltipFlash::~TooltipFlash() {
  // Pending idle and timer callbacks then find null and do nothing.
  weak_.invalidate();
  mapped_.disconnect();
  hide_.cancel();
}

void TooltipFlash::setShow(bool show) {
  const bool turnedOn = show && !show_;
  show_ = show;
  if (turnedOn) flash();
}

void TooltipFlash::flash() {
  // After the frame that lays the button out, so the tooltip has a place.
  Glib::signal_idle().connect_once([weak = weak_.weakRef()] {
    auto* self = weak.get();
    if (self == nullptr) return;
    if (self->carrier_.get_mapped()) return self->flashNow();
    self->mapped_.disconnect();
    self->mapped_ = self->carrier_.signal_map().connect([self] {
      self->mapped_.disconnect();
      self->flashNow();
    });
  });
}

void TooltipFlash::flashNow() {
  // Checked again because show_ may have been turned off during the wait.
  if (!show_ || !key_.show(std::nullopt)) return;
  if (onShown_) onShown_();
  hide_ = Timer::oneShot(kFlashShown, [weak = weak_.weakRef()] {
    if (auto* self = weak.get()) self->key_.hide();
  });
}

}  // namespace vessa::ui
