#include "ui/virtual_display/virtual_display_screen.h"

#include <utility>

namespace vessa::ui {

VirtualDisplayScreen::VirtualDisplayScreen() { set_name("virtual-display-screen"); }

void VirtualDisplayScreen::setInputs(VirtualDisplayScreenInputs inputs, VirtualDisplayScreenCallbacks callbacks) {
  inputs_ = std::move(inputs);
  callbacks_ = std::move(callbacks);
  queue_draw();
}

bool VirtualDisplayScreen::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // No video yet: the area a remote screen would fill.
  cr->set_source_rgb(0, 0, 0);
  cr->paint();
  return true;
}

}  // namespace vessa::ui
