#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "domain/hosts/account_host.h"
#include "l10n/l10n_context.h"
#include "state/frame_bars/profile_op_bar_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class AppActionButton;

// What the profile bar's buttons do outside the bar. Unset ones do nothing.
struct ProfileOpBarActions {
  // Back to the agents: ends a host edit and closes the profile.
  std::function<void()> toggleProfileFromNav;
  std::function<void()> showAccountMenu;
  std::function<void(std::optional<AccountHost>)> showDeviceMenu;
  std::function<void()> confirmDeleteEditingHost;
  // The narrow strip back to its list page, after a host edit ends.
  std::function<void()> stripToList;
};

// The operation bar's content on the account surface: a centred row of the
// buttons the account, the sign-in form and the devices section call for,
// 10 apart; empty when there are none. Follows its providers by itself.
class ProfileOpBar : public Gtk::Box {
 public:
  ProfileOpBar(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
               ProfileOpBarActions actions);
  ~ProfileOpBar() override;

  void setWide(bool wide) { wide_ = wide; }
  const std::vector<ProfileOpButton>& buttons() const { return shown_; }

 private:
  void refresh();
  void run(ProfileOpAction action);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  ProfileOpBarActions actions_;
  bool wide_ = true;
  std::vector<ProviderSubscription> watched_;
  std::vector<ProfileOpButton> shown_;
  std::vector<AppActionButton*> widgets_;
  std::optional<AccountHost> device_;
  WeakRefFactory<ProfileOpBar> weak_{this};
};

}  // namespace vessa::ui
