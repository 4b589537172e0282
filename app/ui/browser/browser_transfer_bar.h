#pragma once

// The strip at the bottom of the browser while a page's download or upload
// runs: what moves, a way to stop it, and a thin progress line that moves
// while the size is unknown.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/browser/browser_transfer.h"
#include "state/kit/pulse/pulse_tick.h"
#include "theme/app_theme.h"
#include "ui/kit/action_button.h"

namespace vessa::ui {

class BrowserTransferBar : public Gtk::Box {
 public:
  // Follows browserTransferProvider in `container`: its content shows only
  // while a transfer runs.
  BrowserTransferBar(ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n);
  ~BrowserTransferBar() override;

  bool showsTransfer() const { return row_.get_visible(); }
  std::string labelText() const { return label_.get_text(); }
  // The drawn share of the line; none while it moves.
  std::optional<double> shownFraction() const { return model_.fraction; }
  AppActionButton& cancelButton() { return cancel_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  class ProgressLine;

  void present(const std::optional<BrowserTransfer>& transfer);

  ProviderContainer& container_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  Gtk::DrawingArea divider_;
  Gtk::Box row_;
  Gtk::Label icon_;
  Gtk::Label label_;
  AppActionButton cancel_;
  std::unique_ptr<ProgressLine> line_;
  BrowserTransferBarModel model_;
  std::function<void()> cancelAction_;
  ProviderSubscription watching_;
};

}  // namespace vessa::ui
