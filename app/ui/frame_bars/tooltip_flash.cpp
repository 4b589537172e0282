#include "ui/frame_bars/tooltip_flash.h"

#include <glibmm/main.h>

namespace vessa::ui {

constexpr auto kFlashShown = std::chrono::seconds(5);

TooltipFlash::TooltipFlash(Gtk::Widget& carrier, TooltipKey key, std::function<void()> onShown)
    : carrier_(carrier), key_(std::move(key)), onShown_(std::move(onShown)) {}

TooltipFlash::~TooltipFlash() {
  alive_.reset();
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
  Glib::signal_idle().connect_once([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    if (carrier_.get_mapped()) return flashNow();
    mapped_.disconnect();
    mapped_ = carrier_.signal_map().connect([this] {
      mapped_.disconnect();
      flashNow();
    });
  });
}

void TooltipFlash::flashNow() {
  if (!show_ || !key_.show(std::nullopt)) return;
  if (onShown_) onShown_();
  hide_ = Timer::oneShot(kFlashShown, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired()) key_.hide();
  });
}

}  // namespace vessa::ui
