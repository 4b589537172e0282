#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/providers/provider_container.h"
#include "state/browser/link_bar_model.h"
#include "theme/app_theme.h"
#include "ui/kit/icon_button.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

// The dial star of a page: filled while its address is on the quick dial,
// enabled only for a web page; a press saves or removes the dial.
class StarToggleButton : public IconButton {
 public:
  StarToggleButton(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                   std::function<AppTheme()> theme);

  void setAddress(std::optional<std::string> address,
                  std::function<Task<std::optional<std::string>>()> titleSource);
  const StarButtonFace& face() const { return face_; }

 private:
  void present();
  void toggle();

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::optional<std::string> address_;
  // The key the watch below follows.
  std::string watchedKey_;
  std::function<Task<std::optional<std::string>>()> titleSource_;
  bool starred_ = false;
  StarButtonFace face_;
  ProviderSubscription watching_;
};

}  // namespace vessa::ui
