#include "ui/frame/pane_strip.h"

namespace vessa::ui {

PaneStrip::PaneStrip(FrameContext& context) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), context_(context) {}

PaneStrip::~PaneStrip() { release(); }

void PaneStrip::adopt(FramePanes panes) {
  release();
  panes_ = panes;
  for (auto* pane : {panes_.rail, panes_.list, panes_.detail}) {
    if (pane != nullptr) pack_start(*pane, Gtk::PACK_SHRINK);
  }
}

void PaneStrip::release() {
  for (auto* pane : {panes_.rail, panes_.list, panes_.detail}) {
    if (pane != nullptr && pane->get_parent() == this) remove(*pane);
  }
  panes_ = {};
}

void PaneStrip::requestReposition() {}

void PaneStrip::moveStrip(StripPage page, bool) { page_ = page; }

}  // namespace vessa::ui
