#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include <memory>
#include <optional>

#include "core/async/task.h"
#include "state/host_setup/app_update_sheet_model.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

class AppActionButton;

// The run's progress as a thin rounded bar in the theme's primary colour;
// without a fraction a segment slides along it on the loop's clock. A real
// progress bar underneath, so screen readers hear its value.
class AppUpdateProgressBar : public Gtk::ProgressBar {
 public:
  explicit AppUpdateProgressBar(std::function<AppTheme()> theme);
  ~AppUpdateProgressBar() override;

  void setFraction(std::optional<double> fraction);
  std::optional<double> fraction() const { return fraction_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void on_map() override;

 private:
  std::function<AppTheme()> theme_;
  std::optional<double> fraction_;
  guint tick_ = 0;
};

// The sheet's body: the version line, the warning, the notes and, below
// them, what the run's state offers. It follows the model on every change.
class AppUpdateSheetContent : public Gtk::Box {
 public:
  AppUpdateSheetContent(FrameContext& context, std::shared_ptr<AppUpdateSheetModel> model);
  ~AppUpdateSheetContent() override;

  AppUpdateSheetModel& model() { return *model_; }
  const AppUpdateSheetLook& shown() const { return look_; }
  AppActionButton& updateButton() { return *update_; }
  AppUpdateProgressBar& progressBar() { return *bar_; }

 private:
  void refresh();

  FrameContext& context_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::shared_ptr<AppUpdateSheetModel> model_;
  AppUpdateSheetLook look_;
  Gtk::Label* versionLine_ = nullptr;
  Gtk::Label* unsupported_ = nullptr;
  Gtk::Widget* notes_ = nullptr;
  // One part per bottom state; only the state's own is shown.
  Gtk::Box* upToDatePart_ = nullptr;
  Gtk::Box* idlePart_ = nullptr;
  Gtk::Box* busyPart_ = nullptr;
  Gtk::Label* failure_ = nullptr;
  AppActionButton* later_ = nullptr;
  AppActionButton* update_ = nullptr;
  Gtk::Label* status_ = nullptr;
  AppUpdateProgressBar* bar_ = nullptr;
  Gtk::Widget* cancelRow_ = nullptr;
};

// The update sheet for `notice`: what the update changes, and installing it
// through the self-update while its progress shows. Closing the sheet
// leaves a started run going. Completes once the sheet has closed.
Task<void> showAppUpdateSheet(FrameContext& context, AppUpdateNotice notice);
// The same over the run `services` give.
Task<void> showAppUpdateSheet(FrameContext& context, AppUpdateNotice notice, AppUpdateSheetServices services);

}  // namespace vessa::ui
