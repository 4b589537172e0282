#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>

#include "core/providers/provider_container.h"
#include "state/terminal/open_tabs.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class VteTerminalModel;

// The view of one terminal tab: the emulator of the tab's session, sized by
// this view (so the host's pane follows the window), in the terminal face
// and the colours of the surface it sits on. A tab whose model draws nothing
// (a detached one) leaves the view empty.
class TerminalScreen : public Gtk::Box {
 public:
  TerminalScreen(ProviderContainer& container, std::function<AppTheme()> theme);
  ~TerminalScreen() override;

  // The tab to show; none empties the view. The model's view moves here
  // from any other screen that showed it.
  void showTab(std::shared_ptr<const OpenTab> tab);
  // Holds the keyboard focus while active.
  void setActive(bool active);
  VteTerminalModel* model() const { return model_; }

 private:
  void style();

  ProviderContainer& container_;
  std::function<AppTheme()> theme_;
  std::shared_ptr<const OpenTab> tab_;
  VteTerminalModel* model_ = nullptr;
  bool active_ = false;
  ProviderSubscription prefs_;
};

}  // namespace vessa::ui
