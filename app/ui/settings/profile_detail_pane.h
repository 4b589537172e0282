#pragma once

#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/settings_pane/profile_pane_model.h"
#include "theme/app_theme.h"
#include "ui/settings/devices_detail.h"
#include "ui/settings/retired_hosts_source.h"

namespace vessa::ui {

class AccountDetail;

// The detail side of the settings area: the view of the current section,
// chosen by the recorded section and whether anyone is signed in. Each view
// is made when first shown and kept while the pane lives, so a form keeps
// what was typed into it across a switch.
class ProfileDetailPane : public Gtk::Stack {
 public:
  ProfileDetailPane(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
                    RetiredHostsSource retired, DevicesDetailActions devicesActions = {});
  ~ProfileDetailPane() override;

  ProfileDetailView shown() const { return shown_; }
  AccountDetail* account() const { return account_.get(); }
  DevicesDetail* devices() const { return devices_.get(); }

 private:
  void refresh();

  ProviderContainer& container_;
  L10nContext l10n_;
  std::function<AppTheme()> theme_;
  RetiredHostsSource retired_;
  DevicesDetailActions devicesActions_;
  std::vector<ProviderSubscription> watches_;
  ProfileDetailView shown_ = ProfileDetailView::account;
  std::unique_ptr<AccountDetail> account_;
  std::unique_ptr<DevicesDetail> devices_;
};

}  // namespace vessa::ui
