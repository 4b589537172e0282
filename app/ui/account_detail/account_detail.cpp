/*
 * Switches the account page between a sign-in form and a signed-in panel. Both auth subscriptions
 * lead to refresh(), which reads the current user and builds, shows, hides or drops the two
 * children to match. The form is kept once made, while the panel is rebuilt at each sign-in. The
 * email shown comes from the session's access token, not from the user value that picks the side.
 */
#include "ui/account_detail/account_detail.h"

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "domain/auth/jwt_claims.h"
#include "state/account_detail/account_detail_model.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "ui/account_other_devices_hint/account_other_devices_hint.h"
#include "ui/sign_in/sign_in_view.h"

namespace vessa::ui {

namespace {

// Empty when there is no client or no session, which can be so even while the user provider holds
// a user; the model below is given that absence to deal with.
std::optional<std::string> signedInEmail(ProviderContainer& container) {
  const auto client = container.read(backendClientProvider)->clientOrNull();
  if (!client) return std::nullopt;
  const auto session = client->currentSession();
  if (!session) return std::nullopt;
  return jwtEmail(session->accessToken);
}

}  // namespace

AccountDetail::AccountDetail(ProviderContainer& container, const L10nContext& context, std::function<AppTheme()> theme,
                             std::function<void(const std::string&)> openLink)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      context_(context),
      theme_(std::move(theme)),
      openLink_(std::move(openLink)) {
  set_name("account-detail");
  watches_.push_back(container_.listen(authSignedOutProvider, [this](const auto&, const auto&) { refresh(); }));
  watches_.push_back(container_.listen(authUserProvider, [this](const auto&, const auto&) { refresh(); }));
  // Builds the first state directly, without waiting for a provider to change.
  refresh();
}

AccountDetail::~AccountDetail() {
  // The callbacks capture `this`, so they go first: none can call refresh() while the children are
  // being taken out.
  watches_.clear();
  if (signIn_) remove(*signIn_);
  if (signedIn_) remove(*signedIn_);
}

bool AccountDetail::showsSignIn() const {
  // Reads the form's own visible flag, so it can be true while the page itself is hidden.
  return signIn_ != nullptr && static_cast<const Gtk::Widget&>(*signIn_).get_visible();
}

void AccountDetail::refresh() {
  const auto* user = container_.read(authUserProvider).valueOrNull();
  // No value at all and a value holding no user both count as signed out.
  const bool signedIn = user != nullptr && user->has_value();
  if (!signedIn) {
    // The hint is destroyed before the box that contains it, the order the member declarations
    // also give. The icon and labels are managed by the box and die with it, so their pointers are
    // stale until the next sign-in builds new ones.
    if (signedIn_) {
      remove(*signedIn_);
      hint_.reset();
      signedIn_.reset();
    }
    // Made once and kept, hidden, while signed in: destroyed, its entries
    // and buttons would leave the accessibility bridge with objects GTK no
    // longer answers for.
    if (!signIn_) {
      signIn_ = std::make_unique<SignInView>(container_, context_);
      pack_start(*signIn_, Gtk::PACK_EXPAND_WIDGET);
    }
    static_cast<Gtk::Widget&>(*signIn_).show();
    return;
  }
  // A hidden child takes no space in the box, so the panel gets the whole page.
  if (signIn_) static_cast<Gtk::Widget&>(*signIn_).hide();
  if (!signedIn_) {
    signedIn_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    signedIn_->set_name("account-signed-in");
    signedIn_->set_border_width(16);
    signedIn_->set_halign(Gtk::ALIGN_CENTER);
    icon_ = Gtk::make_managed<Gtk::Image>();
    icon_->set_from_icon_name("avatar-default-symbolic", Gtk::ICON_SIZE_DIALOG);
    icon_->set_pixel_size(64);
    icon_->get_style_context()->add_class("primary");
    title_ = Gtk::make_managed<Gtk::Label>();
    title_->get_style_context()->add_class("title");
    email_ = Gtk::make_managed<Gtk::Label>();
    email_->set_name("account-email");
    email_->set_selectable(true);
    hint_ = std::make_unique<AccountOtherDevicesHint>(container_, context_, theme_, openLink_);
    hint_->set_margin_top(12);
    // The list's type is spelled out because the four pointers have different types. The hint is
    // the one child here that the page owns itself.
    for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{icon_, title_, email_, hint_.get()}) {
      signedIn_->pack_start(*widget, Gtk::PACK_SHRINK);
    }
    pack_start(*signedIn_, Gtk::PACK_EXPAND_WIDGET);
    signedIn_->show_all();
  }
  // Runs on each refresh, not just after building, so an existing panel picks up a changed email.
  const AccountSignedInModel model = accountSignedInModel(signedInEmail(container_), *context_.l10n());
  title_->set_text(model.title);
  email_->set_text(model.email);
}

}  // namespace vessa::ui
