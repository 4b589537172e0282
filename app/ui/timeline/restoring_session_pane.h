#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "l10n/l10n_context.h"
#include "theme/app_theme.h"
#include "ui/kit/pending_label.h"

namespace vessa::ui {

// What the detail pane shows while a selected session is restored: "Session"
// and the short id over a spinner with "Restoring session…", which turns
// into the host-unreachable hint after 20 s.
class RestoringSessionPane : public Gtk::Box {
 public:
  RestoringSessionPane(const std::string& sessionId, std::function<AppTheme()> theme, const L10nContext& l10n);
  const Gtk::Label& title() const { return title_; }
  const StallAwarePendingLabel& pending() const { return pending_; }

 private:
  Gtk::Label title_;
  StallAwarePendingLabel pending_;
};

}  // namespace vessa::ui
