#pragma once

#include <gtkmm/box.h>

#include <vector>

#include "state/settings_pane/about_detail_model.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

class SettingsTapRow;

// The about section: the privacy policy, the terms and support open in the
// system browser; the open-source licences open in a dialog here.
class AboutDetail : public Gtk::Box {
 public:
  explicit AboutDetail(FrameContext& context);

  const std::vector<AboutSection>& model() const { return model_; }

 private:
  FrameContext& context_;
  std::vector<AboutSection> model_;
};

}  // namespace vessa::ui
