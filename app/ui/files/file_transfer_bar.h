#pragma once

// The strip under the file views that shows the running transfer: what
// moves, how far it got, a way to stop it, and a thin progress line.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>

#include "core/providers/provider_container.h"
#include "domain/files/file_transfer_state.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class FileTransferBar : public Gtk::Box {
 public:
  FileTransferBar(ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n);
  ~FileTransferBar() override;

  // False while nothing runs: the bar then takes no room.
  bool showsTransfer() const { return row_.get_visible(); }
  std::string titleText() const { return title_.get_text(); }
  std::string figuresText() const { return figures_.get_text(); }
  // The drawn share of the line; none while it pulses.
  std::optional<double> shownFraction() const { return fraction_; }

 private:
  void present(const FileTransferState& state);
  bool drawLine(const Cairo::RefPtr<Cairo::Context>& cr);
  void pulse(bool on);

  ProviderContainer& container_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  Gtk::Box row_;
  Gtk::Label icon_;
  Gtk::Label title_;
  Gtk::Label figures_;
  Gtk::Button cancel_;
  Gtk::DrawingArea line_;
  std::optional<double> fraction_;
  double pulsePhase_ = 0;
  guint pulseTick_ = 0;
  ProviderSubscription watching_;
};

}  // namespace vessa::ui
