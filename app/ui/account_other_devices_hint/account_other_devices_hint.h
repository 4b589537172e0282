#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <string>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class CopyFeedbackIconButton;

// Invites the user to sign in on the host computer and their other devices,
// with the download page to open or copy.
class AccountOtherDevicesHint : public Gtk::Box {
 public:
  // `open` receives the address of the pressed link.
  AccountOtherDevicesHint(ProviderContainer& container, const L10nContext& context, std::function<AppTheme()> theme,
                          std::function<void(const std::string&)> open = {});
  ~AccountOtherDevicesHint() override;

  bool showsHostRequiredNote() const { return note_.get_visible(); }

 private:
  void refresh();

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<void(const std::string&)> open_;
  std::vector<ProviderSubscription> watches_;
  std::string address_;

  Gtk::Label title_;
  Gtk::Label body_;
  Gtk::Box linkRow_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button link_;
  std::unique_ptr<CopyFeedbackIconButton> copy_;
  Gtk::Label note_;
};

}  // namespace vessa::ui
