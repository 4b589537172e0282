#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>

#include "state/settings_pane/profile_pane_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// One section of the settings pane: its icon, title and one-line subtitle,
// painted on the primary container with a soft shadow while selected. The
// whole card is one button; its accessible name is the title.
class SectionCard : public Gtk::Button {
 public:
  SectionCard(std::function<AppTheme()> theme, std::function<void(const std::string&)> onTap);

  void setModel(const SectionCardModel& model);
  const SectionCardModel& model() const { return model_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_clicked() override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;

 private:
  std::function<AppTheme()> theme_;
  std::function<void(const std::string&)> onTap_;
  SectionCardModel model_;
  bool hovered_ = false;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label icon_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label title_;
  Gtk::Label subtitle_;
};

}  // namespace vessa::ui
