#pragma once

#include <gtkmm/box.h>

#include <memory>

#include "core/providers/provider_container.h"
#include "state/settings_pane/keyboard_detail_model.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

class AppActionButton;
class SettingsSwitchRow;
class SettingsTapRow;

// The keyboard section: the input languages (shown, not changeable on this
// platform), the key feedback switches and the cloud voice consent, which
// can be withdrawn here but only ever given by a dictation.
class KeyboardDetail : public Gtk::Box {
 public:
  explicit KeyboardDetail(FrameContext& context);
  ~KeyboardDetail() override;

  const KeyboardDetailModel& model() const { return model_; }

 private:
  KeyboardDetailModel currentModel() const;
  void refresh();
  SettingsSwitchRow* switchRow(const KeyboardSwitchRow& row);
  void changed(KeyboardSwitch which, bool on);

  FrameContext& context_;
  KeyboardDetailModel model_;
  ProviderSubscription settings_;
  ProviderSubscription consent_;
  SettingsSwitchRow* chinese_ = nullptr;
  SettingsSwitchRow* japanese_ = nullptr;
  SettingsSwitchRow* accents_ = nullptr;
  SettingsSwitchRow* haptics_ = nullptr;
  SettingsSwitchRow* keySounds_ = nullptr;
  SettingsTapRow* consentRow_ = nullptr;
  AppActionButton* withdraw_ = nullptr;
};

}  // namespace vessa::ui
