#pragma once

#include "ui/kit/bars/op_bar_bare_surface.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

// The operation bar's round button with the running build's number; it
// opens the release notes.
class ReleaseNotesEntry : public OpBarBareSurface {
 public:
  explicit ReleaseNotesEntry(FrameContext& context);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  FrameContext& context_;
};

}  // namespace vessa::ui
