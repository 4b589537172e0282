#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <string>

#include "core/providers/provider_container.h"
#include "domain/settings/display_window_preferences.h"
#include "state/virtual_display/display_control_dock_model.h"
#include "state/virtual_display/virtual_display_session.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}  // namespace vessa

namespace vessa::ui {

enum class DisplayDockPlacement { windowedStrip, keyboardBar, floatingPill };

struct DisplayControlDockInputs {
  std::string hostId;
  std::string hostName;
  DisplayDockPlacement placement = DisplayDockPlacement::windowedStrip;
  bool fullScreen = false;
  bool theatre = false;
  bool keyboardVisible = false;
  DisplayTwoFingerMode twoFingerMode = DisplayTwoFingerMode::viewport;
  std::function<void()> onToggleKeyboard, onToggleFullScreen, onToggleTheatre, onClose, onOpenApps;
};

// The row of controls that goes with the remote picture. It keeps no state
// of its own: every rebuild reads the session, the host's source choice and
// the selected project.
class DisplayControlDock : public Gtk::Box {
 public:
  DisplayControlDock(ProviderContainer& container, std::shared_ptr<VirtualDisplaySession> session,
                     std::function<AppTheme()> theme, std::shared_ptr<const AppLocalizations> texts);
  ~DisplayControlDock() override;

  void setInputs(DisplayControlDockInputs inputs);
  // What is shown now, for tests and the window check.
  const DisplayDockView& view() const { return view_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  struct Impl;
  void rebuild();
  void watchPreference();

  ProviderContainer& container_;
  std::shared_ptr<VirtualDisplaySession> session_;
  std::function<AppTheme()> theme_;
  std::shared_ptr<const AppLocalizations> texts_;
  DisplayControlDockInputs inputs_;
  DisplayDockView view_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessa::ui
