#pragma once

#include <gtkmm/box.h>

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

// Switches ad and tracker blocking for every page. Empty unless the
// platform's web view said it can block.
class AdBlockToggleButton : public Gtk::Box {
 public:
  AdBlockToggleButton(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                      std::function<AppTheme()> theme);
  ~AdBlockToggleButton() override;

  const AdBlockButtonFace& face() const { return face_; }
  IconButton* button() const { return button_.get(); }

 private:
  void present();
  void toggle();

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  AdBlockButtonFace face_;
  std::unique_ptr<IconButton> button_;
  std::vector<ProviderSubscription> watching_;
};

}  // namespace vessa::ui
