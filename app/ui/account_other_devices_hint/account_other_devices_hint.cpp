/*
 * Shows a sign-in hint with a download link the user can open or copy, and keeps it in step with
 * the account. The constructor builds the widgets once and subscribes to the signed-in user and
 * the registered host state. A change in either leads to refresh(), which derives one model and
 * writes its texts, address and note into those widgets. Both the link and the copy button read
 * the stored address when they are pressed.
 */
#include "ui/account_other_devices_hint/account_other_devices_hint.h"

#include <gtkmm/clipboard.h>

#include "config/sign_in/legal_links.h"
#include "l10n/gen/app_localizations.h"
#include "state/chat_links/web_link_router.h"
#include "state/account_detail/account_detail_model.h"
#include "state/auth/auth_providers.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/kit/copy_feedback_button.h"

namespace vessa::ui {

// Without an `open` callback, a pressed link goes to the web link router through the container,
// which the fallback holds by reference, so the container has to outlive this widget.
AccountOtherDevicesHint::AccountOtherDevicesHint(ProviderContainer& container, const L10nContext& context,
                                                 std::function<AppTheme()> theme,
                                                 std::function<void(const std::string&)> open)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      texts_(context.l10n()),
      open_(open ? std::move(open) : [&container](const std::string& address) { routeWebLink(container, address, std::nullopt); }) {
  set_name("account-other-devices-hint");
  set_spacing(8);
  set_halign(Gtk::ALIGN_CENTER);
  title_.get_style_context()->add_class("heading");
  title_.set_line_wrap(true);
  title_.set_justify(Gtk::JUSTIFY_CENTER);
  body_.get_style_context()->add_class("dim-label");
  body_.set_line_wrap(true);
  body_.set_justify(Gtk::JUSTIFY_CENTER);
  link_.set_name("account-download-link");
  link_.set_relief(Gtk::RELIEF_NONE);
  link_.get_style_context()->add_class("primary");
  link_.signal_clicked().connect([this] { open_(address_); });
  // A widget has no window of its own to carry a cursor until it is realized, so the pointer shape
  // is set from this signal.
  link_.signal_realize().connect([this] {
    if (auto window = link_.get_window()) window->set_cursor(Gdk::Cursor::create(get_display(), "pointer"));
  });
  copy_ = std::make_unique<CopyFeedbackIconButton>(
      std::string(texts_->previewCopyLink()), std::string(texts_->commonCopied()),
      [this] {
        Gtk::Clipboard::get_for_display(get_display(), GDK_SELECTION_CLIPBOARD)->set_text(address_);
        AppSnackBars::showInfo(*container_.read(snackBarSlotProvider), std::string(texts_->previewLinkCopied()));
      },
      std::move(theme));
  copy_->set_name("account-download-copy");
  linkRow_.set_spacing(4);
  linkRow_.set_halign(Gtk::ALIGN_CENTER);
  linkRow_.pack_start(link_, Gtk::PACK_SHRINK);
  linkRow_.pack_start(*copy_, Gtk::PACK_SHRINK);
  note_.set_name("account-host-required-note");
  note_.get_style_context()->add_class("dim-label");
  note_.set_line_wrap(true);
  note_.set_lines(3);
  note_.set_ellipsize(Pango::ELLIPSIZE_END);
  note_.set_justify(Gtk::JUSTIFY_CENTER);
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&title_, &body_, &linkRow_, &note_}) {
    pack_start(*widget, Gtk::PACK_SHRINK);
  }
  show_all();
  // From here on only refresh() decides whether the note shows; a later show_all() on a parent
  // would otherwise reveal it.
  note_.set_no_show_all(true);
  watches_.push_back(container_.listen(authUserProvider, [this](const auto&, const auto&) { refresh(); }));
  watches_.push_back(container_.listen(registeredHostStateProvider, [this](const auto&, const auto&) { refresh(); }));
  refresh();
}

// The watches are declared before the labels and would be destroyed after them, so they are
// dropped here, before a change could call refresh() on labels that are gone.
AccountOtherDevicesHint::~AccountOtherDevicesHint() { watches_.clear(); }

void AccountOtherDevicesHint::refresh() {
  const auto* user = container_.read(authUserProvider).valueOrNull();
  // There are two levels to test: the pointer is null while the provider has no value, and the
  // optional behind it is empty when nobody is signed in.
  const bool signedIn = user != nullptr && user->has_value();
  const AccountOtherDevicesHintModel model =
      accountOtherDevicesHintModel(signedIn, *container_.read(registeredHostStateProvider), kDownloadPageUri, *texts_);
  address_ = model.address;
  title_.set_text(model.title);
  body_.set_text(model.body);
  link_.set_label(model.shownAddress);
  // Setting a button's label can replace its child label, so the ellipsis and single-line settings
  // are applied again on each refresh.
  if (auto* label = dynamic_cast<Gtk::Label*>(link_.get_child())) {
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_single_line_mode(true);
  }
  note_.set_visible(model.hostRequiredNote.has_value());
  note_.set_text(model.hostRequiredNote.value_or(""));
}

}  // namespace vessa::ui
