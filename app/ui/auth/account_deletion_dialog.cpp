/*
 * Runs the account deletion flow in a dialog and waits for its close. The content widget sends
 * typing and clicks to the AccountDeletionNotifier and listens to its provider; each change runs
 * refresh(), which sets the controls from an AccountDeletionDialogModel. A successful deletion
 * closes the route with overlayConfirmed, the cancel button with "false", and
 * showAccountDeletionDialog() resets the flow for any result but the first.
 */
#include "ui/auth/account_deletion_dialog.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <memory>

#include "core/memory/weak_ref.h"
#include "l10n/gen/app_localizations.h"
#include "state/auth/account_deletion.h"
#include "state/devices/device_logout_dialog_model.h"
#include "state/kit/overlays/overlay_actions.h"
#include "ui/devices/dialog_fields.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

namespace {

// The notifier is a parameter held by shared pointer, so the coroutine frame keeps it alive until
// the operation ends, even when the dialog closes first.
template <auto Operation>
Task<void> perform(std::shared_ptr<AccountDeletionNotifier> deletion) {
  co_await ((*deletion).*Operation)();
}

// The panel reserves the lines a label takes at its natural width: unbounded,
// a long text counts as one line and the buttons below it are cut off.
Gtk::Label* notice(Gtk::Label& label) {
  label.set_line_wrap(true);
  label.set_max_width_chars(60);
  label.set_xalign(0);
  return &label;
}

// The notices, the code or password input and the buttons under it, redrawn
// on every change of the flow.
class AccountDeletionContent : public Gtk::Box {
 public:
  AccountDeletionContent(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                         std::function<AppTheme()> theme)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), container_(container), texts_(std::move(texts)) {
    set_name("account-deletion-content");
    code_.set_name("account-deletion-code");
    setUpCodeField(code_, 6);
    password_.set_name("account-deletion-password");
    password_.set_visibility(false);
    password_.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
    instruction_.set_justify(Gtk::JUSTIFY_CENTER);
    instruction_.set_line_wrap(true);
    instruction_.set_max_width_chars(60);
    error_.set_name("account-deletion-error");
    delete_.set_name("confirm-account-deletion");
    delete_.get_style_context()->add_class("destructive-action");
    switch_.set_name("account-deletion-switch");
    resend_.set_name("account-deletion-resend");
    for (auto* button : {&switch_, &resend_}) button->set_relief(Gtk::RELIEF_NONE);
    cancel_ = UnifiedOverlay::cancelAction(*texts_, std::move(theme), std::nullopt, [this] {
      container_.read(accountDeletionProvider.notifier())->cancel();
      UnifiedOverlay::closeRouteOf(*this, std::string("false"));
    });
    actions_.set_spacing(8);
    actions_.set_halign(Gtk::ALIGN_END);
    actions_.pack_start(*cancel_, Gtk::PACK_SHRINK);
    actions_.pack_start(delete_, Gtk::PACK_SHRINK);
    secondary_.set_spacing(8);
    secondary_.set_halign(Gtk::ALIGN_CENTER);
    secondary_.pack_start(switch_, Gtk::PACK_SHRINK);
    secondary_.pack_start(resend_, Gtk::PACK_SHRINK);
    for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{
             &spinner_, notice(removes_), notice(keeps_), &instruction_, &code_, &password_, &error_, &actions_,
             &secondary_}) {
      pack_start(*widget, Gtk::PACK_SHRINK);
    }
    // Everything is shown once, then the widgets whose visibility refresh() sets opt out of
    // show_all(). A later show_all() on a parent would otherwise bring back the ones it has
    // hidden, such as the input not in use.
    show_all();
    for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&spinner_, &removes_, &keeps_, &instruction_, &code_,
                                                                    &password_, &error_, &actions_, &secondary_,
                                                                    &resend_, cancel_}) {
      widget->set_no_show_all(true);
    }

    auto deletion = [this] { return container_.read(accountDeletionProvider.notifier()); };
    code_.signal_changed().connect([this, deletion] {
      // Text that refresh() writes also raises this signal; without the check it would go back to
      // the flow as if the user had typed it.
      if (!showing_) deletion()->updateCode(code_.get_text().raw());
    });
    password_.signal_changed().connect([this, deletion] {
      if (!showing_) deletion()->updatePassword(password_.get_text().raw());
    });
    delete_.signal_clicked().connect([this, deletion] {
      // A lambda without captures: a coroutine would read captures from the lambda object, which
      // is gone once this handler returns, while parameters are kept in its frame.
      auto run = [](WeakRef<AccountDeletionContent> content,
                    std::shared_ptr<AccountDeletionNotifier> flow) -> Task<void> {
        const bool deleted = co_await flow->confirm();
        // The dialog may have closed while confirm() was waiting, so the content is reached
        // through a weak reference and checked before its route is closed.
        if (deleted && content) UnifiedOverlay::closeRouteOf(*content.get(), std::string(overlayConfirmed));
      };
      spawn(run(weak_.weakRef(), deletion()), "account deletion");
    });
    switch_.signal_clicked().connect([this, deletion] {
      // The method is read at the moment of the click, so one button switches both ways.
      if (container_.read(accountDeletionProvider)->method == AccountDeletionMethod::password) {
        deletion()->useEmailCode();
      } else {
        deletion()->usePassword();
      }
    });
    resend_.signal_clicked().connect(
        [deletion] { spawn(perform<&AccountDeletionNotifier::resend>(deletion()), "account deletion code"); });
    state_ = container_.listen(accountDeletionProvider, [this](const auto&, const auto&) { refresh(); });
    refresh();
  }
  ~AccountDeletionContent() override {
    // A confirmation that ends after this point finds an empty reference, and closing the
    // subscription keeps refresh() from running on members being destroyed.
    weak_.invalidate();
    state_.close();
  }

 private:
  // Brings all controls in line with the flow. While the model asks for progress alone, the
  // spinner is the one thing left besides what showsCancel and resendLabel decide for their
  // buttons.
  void refresh() {
    const auto state = container_.read(accountDeletionProvider);
    const AccountDeletionDialogModel model = accountDeletionDialogModel(*state, *texts_);
    spinner_.set_visible(model.onlyProgress);
    spinner_.property_active() = model.onlyProgress;
    for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&removes_, &keeps_, &instruction_, &actions_,
                                                                    &secondary_}) {
      widget->set_visible(!model.onlyProgress);
    }
    removes_.set_text(model.removesNotice);
    keeps_.set_text(model.keepsNotice);
    instruction_.set_text(model.instruction);
    // Set around the writes to the entries, so their change handlers can tell them from typing.
    showing_ = true;
    code_.set_visible(!model.onlyProgress && !model.passwordInput);
    password_.set_visible(!model.onlyProgress && model.passwordInput);
    // Code and password share one set of model values (hint, enabled, typed text), which go to the
    // entry in use; the hidden one keeps what it had.
    Gtk::Entry& input = model.passwordInput ? password_ : code_;
    const std::string& typed = model.passwordInput ? state->password : state->code;
    input.set_placeholder_text(model.inputHint);
    input.set_sensitive(model.inputEnabled);
    // Setting the text of an entry moves its cursor to the start. Writing it just when it differs
    // leaves the cursor alone while the user types and the flow echoes the same text.
    if (input.get_text().raw() != typed) input.set_text(typed);
    showing_ = false;
    // Focus moves when the kind of input changes, not on each redraw. The remembered kind starts
    // empty, which differs from both true and false, so the first visible input is focused as
    // well. During progress nothing is remembered, and the focus waits until an input shows.
    if (!model.onlyProgress && model.passwordInput != lastPasswordInput_) {
      lastPasswordInput_ = model.passwordInput;
      input.grab_focus();
    }
    error_.setText(model.onlyProgress ? std::nullopt : model.error);
    cancel_->set_visible(model.showsCancel);
    delete_.set_label(model.deleteLabel);
    delete_.set_sensitive(model.deleteEnabled);
    switch_.set_label(model.switchLabel);
    switch_.set_sensitive(model.secondaryEnabled);
    // Without a label there is nothing to resend, and the button is hidden.
    resend_.set_visible(model.resendLabel.has_value());
    resend_.set_label(model.resendLabel.value_or(""));
    resend_.set_sensitive(model.secondaryEnabled);
  }

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  // True while refresh() fills the entries.
  bool showing_ = false;
  // The input that last took the focus; empty until one has.
  std::optional<bool> lastPasswordInput_;
  ProviderSubscription state_;
  Gtk::Spinner spinner_;
  Gtk::Label removes_;
  Gtk::Label keeps_;
  Gtk::Label instruction_;
  Gtk::Entry code_;
  Gtk::Entry password_;
  DialogErrorRow error_;
  Gtk::Box actions_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Widget* cancel_ = nullptr;
  Gtk::Button delete_;
  Gtk::Box secondary_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button switch_;
  Gtk::Button resend_;
  WeakRefFactory<AccountDeletionContent> weak_{this};
};

}  // namespace

Task<void> showAccountDeletionDialog(UnifiedOverlay& overlay, ProviderContainer& container, const L10nContext& context,
                                     std::function<AppTheme()> theme) {
  const auto texts = context.l10n();
  auto deletion = container.read(accountDeletionProvider.notifier());
  // The flow starts before the content is built, so the first refresh() already reads the state
  // start() left.
  co_await deletion->start();
  OverlayOptions options;
  options.asDialog = true;
  options.barrierDismissible = false;
  options.title = texts->accountDeleteDeleteAccount();
  options.content = Gtk::make_managed<AccountDeletionContent>(container, texts, std::move(theme));
  options.captureKey = "account-deletion-dialog";
  const auto closedWith = co_await overlay.show(std::move(options));
  // Compares optionals, so a close that carries no value counts as no deletion, just as "false"
  // does.
  if (closedWith != std::optional<std::string>(std::string(overlayConfirmed))) {
    container.read(accountDeletionProvider.notifier())->cancel();
  }
}

}  // namespace vessa::ui
