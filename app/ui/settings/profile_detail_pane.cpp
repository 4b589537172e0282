#include "ui/settings/profile_detail_pane.h"

#include "state/auth/auth_providers.h"
#include "state/navigation/shell_nav.h"
#include "ui/account_detail/account_detail.h"
#include "ui/kit/accessible_id.h"

namespace vessa::ui {

ProfileDetailPane::ProfileDetailPane(ProviderContainer& container, const L10nContext& l10n,
                                     std::function<AppTheme()> theme, RetiredHostsSource retired,
                                     DevicesDetailActions devicesActions)
    : container_(container),
      l10n_(l10n),
      theme_(std::move(theme)),
      retired_(std::move(retired)),
      devicesActions_(std::move(devicesActions)) {
  set_name("profile-detail-pane");
  setAccessibleId(*this, "profile-detail-pane");
  set_hhomogeneous(false);
  set_vhomogeneous(false);
  auto refreshed = [this](const auto&, const auto&) { refresh(); };
  watches_.push_back(container_.listen(shellNavProvider, refreshed));
  watches_.push_back(container_.listen(authUserProvider, refreshed));
  refresh();
}

ProfileDetailPane::~ProfileDetailPane() {
  watches_.clear();
  if (account_) remove(*account_);
  if (devices_) remove(*devices_);
}

void ProfileDetailPane::refresh() {
  const auto* user = container_.read(authUserProvider).valueOrNull();
  const bool signedIn = user != nullptr && user->has_value();
  shown_ = profileDetailView(signedIn, container_.read(shellNavProvider)->profileSection);
  switch (shown_) {
    case ProfileDetailView::account:
      if (!account_) {
        account_ = std::make_unique<AccountDetail>(container_, l10n_, theme_);
        add(*account_, "account");
        account_->show();
      }
      set_visible_child("account");
      break;
    case ProfileDetailView::devices:
      if (!devices_) {
        devices_ = std::make_unique<DevicesDetail>(container_, l10n_, theme_, retired_, devicesActions_);
        add(*devices_, "devices");
        devices_->show();
      }
      set_visible_child("devices");
      break;
  }
}

}  // namespace vessa::ui
