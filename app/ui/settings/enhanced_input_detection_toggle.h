#pragma once

#include <gtkmm/box.h>

#include <memory>
#include <string>

#include "core/memory/weak_ref.h"
#include "state/settings_pane/enhanced_input_detection_toggle_model.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

class SettingsSwitchRow;

// The switch that installs or removes the pending-question hook on one host:
// "local" for this computer, an installation id for another device of the
// account, a configured host's own id. Turning it on asks first, naming the
// host by `hostLabel`; a failure says so in an error bar.
class EnhancedInputDetectionToggle : public Gtk::Box {
 public:
  EnhancedInputDetectionToggle(FrameContext& context, std::string hostId, std::string hostLabel);
  ~EnhancedInputDetectionToggle() override;

  const EnhancedInputDetectionToggleModel& model() const { return *model_; }
  SettingsSwitchRow& row() { return *row_; }

 private:
  void refresh();
  void requested(bool on);
  void change(bool on);

  FrameContext& context_;
  std::unique_ptr<EnhancedInputDetectionToggleModel> model_;
  SettingsSwitchRow* row_ = nullptr;
  WeakRefFactory<EnhancedInputDetectionToggle> weak_{this};
};

}  // namespace vessa::ui
