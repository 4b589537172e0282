#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>

#include "domain/virtual_display/host_screen_access.h"
#include "state/virtual_display/screen_access_pill_model.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

// The eye and "Screen" beside a session; the whole pill is the button. The
// views that place it leave it out while the state is `unavailable`.
class ScreenAccessPill : public Gtk::Button {
 public:
  ScreenAccessPill(std::function<AppTheme()> theme, std::shared_ptr<const AppLocalizations> texts,
                   std::function<void()> onTap);

  void setState(HostScreenAccessState state);
  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
  HostScreenAccessState state() const { return state_; }
  // What it shows now; none while unavailable.
  const std::optional<ScreenAccessPillLook>& look() const { return look_; }

 private:
  void restyle();

  std::function<AppTheme()> theme_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<void()> onTap_;
  HostScreenAccessState state_ = HostScreenAccessState::unavailable;
  std::optional<ScreenAccessPillLook> look_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 3};
  Gtk::Label eye_;
  Gtk::Label label_;
};

}  // namespace vessa::ui
