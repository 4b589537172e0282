#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/frame/local_data_pane.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// Takes the list's place while the local database cannot be read: what
// went wrong, whether an automatic retry is on its way, and a manual retry.
class LocalDataUnavailablePane : public Gtk::Box {
 public:
  LocalDataUnavailablePane(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme);

  const LocalDataPaneModel& model() const { return model_; }
  Gtk::Button& retryButton() { return retry_; }
  Gtk::Label& errorLabel() { return error_; }
  Gtk::Spinner& ring() { return ring_; }

 private:
  void refresh();

  ProviderContainer& container_;
  LocalDataPaneModel model_;
  Gtk::Label title_, body_, reconnecting_, error_;
  Gtk::Button retry_;
  Gtk::Box progress_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Spinner ring_;
  ProviderSubscription recovery_;
};

}  // namespace vessa::ui
