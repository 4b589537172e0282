#pragma once

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <string>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class AccountOtherDevicesHint;
class SignInView;

// The account page: the sign-in form while signed out, and who is signed in
// with the invitation to the other devices once signed in.
class AccountDetail : public Gtk::Box {
 public:
  AccountDetail(ProviderContainer& container, const L10nContext& context, std::function<AppTheme()> theme,
                std::function<void(const std::string&)> openLink = {});
  ~AccountDetail() override;

  bool showsSignIn() const;
  AccountOtherDevicesHint* otherDevicesHint() const { return hint_.get(); }

 private:
  void refresh();

  ProviderContainer& container_;
  L10nContext context_;
  std::function<AppTheme()> theme_;
  std::function<void(const std::string&)> openLink_;
  std::vector<ProviderSubscription> watches_;

  std::unique_ptr<SignInView> signIn_;
  std::unique_ptr<Gtk::Box> signedIn_;
  Gtk::Image* icon_ = nullptr;
  Gtk::Label* title_ = nullptr;
  Gtk::Label* email_ = nullptr;
  std::unique_ptr<AccountOtherDevicesHint> hint_;
};

}  // namespace vessa::ui
