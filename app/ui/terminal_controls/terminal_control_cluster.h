#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>

#include "core/providers/provider_container.h"
#include "state/terminal_controls/terminal_control_cluster_model.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

class UnifiedOverlay;

// The bar of round controls under the terminal of the current tab, with the
// band of attachments still uploading above it: 52 pixels of bar while it
// shows, nothing at all while it does not. Everything it decides is
// TerminalControlClusterModel's; the view draws it and hands it taps, holds
// and drags. The floating offset label is drawn up to 48 pixels above the
// bar, over whatever lies there.
class TerminalControlCluster : public Gtk::Box {
 public:
  // `container` and `overlay` (where dictation asks for consent) outlive it.
  // Unset members of `platform` use the desktop's: the image clipboard
  // channel, the display's clipboard text and the native file chooser.
  TerminalControlCluster(ProviderContainer& container, UnifiedOverlay& overlay,
                         std::shared_ptr<const AppLocalizations> texts, std::function<AppTheme()> theme,
                         TerminalControlClusterInputs inputs, TerminalControlClusterPlatform platform = {});
  ~TerminalControlCluster() override;

  void setTab(std::shared_ptr<const OpenTab> tab);
  void setSuppressed(bool suppressed);
  void setKeyboardUp(bool keyboardUp);
  void setOnSinkPreview(std::function<void(std::optional<double> px)> onSinkPreview);
  void setOnAssistMenu(std::function<void()> onAssistMenu);

  TerminalControlClusterModel& model();
  // The control of that kind while the bar holds one, else none.
  Gtk::Widget* control(TerminalControlKind kind);
  // The strip of controls (its scroller's adjustment, for where it starts).
  Gtk::Widget& bar();
  double barScrollPosition() const;
  double barScrollEnd() const;
  // 0 to 1 as the label fades.
  double offsetLabelOpacity() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessa::ui
