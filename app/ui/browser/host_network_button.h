#pragma once

#include <gtkmm/box.h>
#include <gtkmm/menu.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/providers/provider_container.h"
#include "state/browser/link_bar_model.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

class IconButton;

// The browser's network menu: whether pages go through the computer, and
// the choice of how. Empty where the platform's web view takes no proxy.
class HostNetworkButton : public Gtk::Box {
 public:
  HostNetworkButton(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                    std::function<AppTheme()> theme);
  ~HostNetworkButton() override;

  const HostNetworkButtonFace& face() const { return face_; }
  // The button, while one is shown.
  IconButton* button() const { return button_.get(); }
  // Opens the menu over the button; nothing while none is shown.
  void openMenu();
  Gtk::Menu* menu() const { return menu_.get(); }

 private:
  void present();
  void choose(const HostNetworkMenuEntry& entry);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  HostNetworkButtonFace face_;
  std::unique_ptr<IconButton> button_;
  std::unique_ptr<Gtk::Menu> menu_;
  std::vector<ProviderSubscription> watching_;
};

}  // namespace vessa::ui
