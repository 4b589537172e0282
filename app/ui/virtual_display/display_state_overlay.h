#pragma once

#include <gtkmm/eventbox.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/listenable.h"
#include "state/virtual_display/display_state_overlay_model.h"
#include "state/virtual_display/virtual_display_session.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}  // namespace vessa

namespace vessa::ui {

struct DisplayStateOverlayInputs {
  std::string hostName;
  std::function<void()> onStart;  // "Show screen"
  bool fullScreen = false;
  std::function<void()> onUnlock;  // empty: unlock not offered
  bool unlocking = false;
  // The picture card's corners, which the surface keeps to.
  double cornerRadius = 0;
};

// Covers the picture while there is none; hidden (not drawn, passes input
// through) while streaming. The overlay shows and hides itself: it is
// no-show-all, so the parent's show_all() leaves it alone, and a hidden
// widget has no input window, so pointer events reach the picture beneath.
// The parent must neither show() nor hide() it.
class DisplayStateOverlay : public Gtk::EventBox {
 public:
  DisplayStateOverlay(std::shared_ptr<VirtualDisplaySession> session, std::function<AppTheme()> theme,
                      std::shared_ptr<const AppLocalizations> texts);
  ~DisplayStateOverlay() override;

  void setInputs(DisplayStateOverlayInputs inputs);
  // What is shown now, for tests and the window check.
  const DisplayStateOverlayView& view() const { return view_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  struct Content;
  DisplayStateOverlayFacts facts() const;
  void refresh();
  void rebuild();
  Gtk::Widget* buildStartPrompt();
  Gtk::Widget* buildSpinner();
  Gtk::Widget* buildWakePrompt();
  Gtk::Widget* buildDisconnected();
  Gtk::Widget* buildErrorBody();
  void wake();

  std::shared_ptr<VirtualDisplaySession> session_;
  std::function<AppTheme()> theme_;
  std::shared_ptr<const AppLocalizations> texts_;
  DisplayStateOverlayInputs inputs_;
  DisplayStateOverlayView view_;
  std::optional<VdError> shownError_;
  bool built_ = false;
  std::unique_ptr<Content> content_;
  std::vector<ListenerRegistration> listeners_;
};

}  // namespace vessa::ui
