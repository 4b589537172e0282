#pragma once

#include <gtkmm/box.h>

#include <memory>

#include "ui/frame/frame_context.h"

namespace vessa::ui {

// The narrow layout: rail, list and detail side by side in a horizontal
// strip that snaps to a page. It claims only drags that are more across
// than down, so the lists inside keep their vertical scrolling.
class PaneStrip : public Gtk::Box, public StripMover {
 public:
  explicit PaneStrip(FrameContext& context);
  ~PaneStrip() override;

  // Parents the panes; the caller has taken them from the other layout.
  void adopt(FramePanes panes);
  // Unparents them, leaving the strip empty.
  void release();
  // Places the strip afresh, without animation, at its next layout.
  void requestReposition();

  void moveStrip(StripPage page, bool animate) override;
  // The page the strip rests on, or is moving to.
  StripPage page() const { return page_; }

 private:
  FrameContext& context_;
  FramePanes panes_;
  StripPage page_ = StripPage::list;
};

}  // namespace vessa::ui
