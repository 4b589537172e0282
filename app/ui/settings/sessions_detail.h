#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "state/settings_pane/sessions_detail_model.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

class AppActionButton;
class CenteredList;
class SettingsSwitchRow;

// The sessions section: the switch that shows hidden sessions after a
// verification, their number with "Unhide all" while shown, the device's
// automatic clean-up of finished sessions and "Clean up now".
class SessionsDetail : public Gtk::Box {
 public:
  explicit SessionsDetail(FrameContext& context);
  ~SessionsDetail() override;

  const SessionsDetailModel& model() const { return model_; }
  Gtk::Switch& revealSwitch();
  Gtk::Switch& autoCleanupSwitch();
  Gtk::Label& hiddenCountLabel() { return *hiddenCount_; }
  AppActionButton& unhideAllButton() { return *unhideAll_; }
  Gtk::Label& lastCleanupLabel() { return *lastCleanup_; }
  AppActionButton& cleanUpButton() { return *cleanUp_; }

 private:
  void refresh();
  void revealToggled(bool on);
  void autoCleanupToggled(bool on);
  void unhideAllPressed();
  void cleanUpPressed();
  static Task<void> revealAfterVerification(WeakRef<SessionsDetail> shown, FrameContext& context);
  static Task<void> unhideAll(WeakRef<SessionsDetail> shown, FrameContext& context, std::int64_t count);
  static Task<void> cleanUpNow(WeakRef<SessionsDetail> shown, FrameContext& context);

  FrameContext& context_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::vector<ProviderSubscription> watches_;
  // "5m ago" moves on while nothing else changes.
  Timer ageTick_;
  bool checking_ = false;
  SessionsDetailModel model_;

  CenteredList* list_ = nullptr;
  SettingsSwitchRow* revealRow_ = nullptr;
  Gtk::Box* hiddenRow_ = nullptr;
  Gtk::Label* hiddenCount_ = nullptr;
  AppActionButton* unhideAll_ = nullptr;
  SettingsSwitchRow* autoCleanupRow_ = nullptr;
  Gtk::Label* lastCleanup_ = nullptr;
  AppActionButton* cleanUp_ = nullptr;
  WeakRefFactory<SessionsDetail> weak_{this};
};

}  // namespace vessa::ui
