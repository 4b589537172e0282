#include "ui/sign_in/sign_in_view.h"

#include <algorithm>
#include <memory>

#include "config/sign_in/reviewer_email.h"
#include "state/auth/auth_providers.h"
#include "state/sign_in/auth_form.h"
#include "ui/diagnostics/startup_paints.h"
#include "ui/kit/accessible_id.h"

namespace vessa::ui {
namespace {

Task<void> perform(std::shared_ptr<AuthFormNotifier> form, Task<void> (AuthFormNotifier::*operation)()) {
  // The notifier is held here so a view removed mid-request leaves it intact.
  co_await ((*form).*operation)();
}

}  // namespace

SignInView::SignInView(ProviderContainer& container, const L10nContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      texts_(context.l10n()),
      pairing_(container, context),
      legalHint_(signInLegalHintText(*texts_)) {
  set_name("sign-in-view");
  icon_.set_from_icon_name("avatar-default-symbolic", Gtk::ICON_SIZE_DIALOG);
  icon_.set_pixel_size(64);
  icon_.get_style_context()->add_class("primary");
  title_.get_style_context()->add_class("title");
  title_.set_line_wrap(true);
  title_.set_justify(Gtk::JUSTIFY_CENTER);
  subtitle_.set_line_wrap(true);
  subtitle_.set_justify(Gtk::JUSTIFY_CENTER);
  subtitle_.set_max_width_chars(48);

  email_.set_name("sign-in-email");
  setAccessibleId(email_, "sign-in-email");
  email_.set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL);
  email_.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  password_.set_name("sign-in-password");
  password_.set_visibility(false);
  password_.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
  password_.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK);
  code_.set_name("sign-in-code");
  code_.set_max_length(6);
  code_.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);

  send_.set_name("sign-in-send");
  signIn_.set_name("sign-in-with-password");
  verify_.set_name("sign-in-verify");
  back_.set_name("sign-in-back");
  for (auto* button : {&send_, &signIn_, &verify_}) button->get_style_context()->add_class("suggested-action");
  buttons_.set_spacing(8);
  buttons_.set_halign(Gtk::ALIGN_CENTER);
  buttons_.pack_start(back_, Gtk::PACK_SHRINK);
  for (auto* button : {&send_, &signIn_, &verify_}) buttons_.pack_start(*button, Gtk::PACK_SHRINK);

  error_.set_name("sign-in-error");
  error_.set_message_type(Gtk::MESSAGE_ERROR);
  auto* errorIcon = Gtk::make_managed<Gtk::Image>();
  errorIcon->set_from_icon_name("dialog-error-symbolic", Gtk::ICON_SIZE_BUTTON);
  errorText_.set_name("sign-in-error-text");
  errorText_.set_line_wrap(true);
  errorText_.set_xalign(0);
  auto* errorRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  errorRow->pack_start(*errorIcon, Gtk::PACK_SHRINK);
  errorRow->pack_start(errorText_, Gtk::PACK_EXPAND_WIDGET);
  dynamic_cast<Gtk::Container*>(error_.get_content_area())->add(*errorRow);

  unreadable_.set_name("sign-in-unreadable");
  unreadable_.set_message_type(Gtk::MESSAGE_WARNING);
  unreadableLead_.set_name("sign-in-unreadable-lead");
  unreadableLead_.get_style_context()->add_class("heading");
  unreadableLead_.set_xalign(0);
  unreadableLead_.set_line_wrap(true);
  unreadableReason_.set_name("sign-in-unreadable-reason");
  unreadableReason_.set_xalign(0);
  unreadableReason_.set_line_wrap(true);
  unreadableReason_.set_max_width_chars(56);
  unreadableReason_.set_selectable(true);
  retryRestore_.set_name("sign-in-retry-restore");
  retryRestore_.set_halign(Gtk::ALIGN_START);
  auto* unreadableColumn = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  unreadableColumn->pack_start(unreadableLead_, Gtk::PACK_SHRINK);
  unreadableColumn->pack_start(unreadableReason_, Gtk::PACK_SHRINK);
  unreadableColumn->pack_start(retryRestore_, Gtk::PACK_SHRINK);
  dynamic_cast<Gtk::Container*>(unreadable_.get_content_area())->add(*unreadableColumn);

  legalHint_.get_style_context()->add_class("dim-label");

  column_.set_spacing(12);
  column_.set_border_width(16);
  column_.set_halign(Gtk::ALIGN_CENTER);
  // Wide enough for an address when there is room; the window's own
  // minimum width stays what decides how narrow it can get.
  for (auto* entry : {&email_, &password_, &code_}) entry->set_max_width_chars(40);
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{
           &icon_, &title_, &subtitle_, &unreadable_, &email_, &password_, &code_, &buttons_, &spinner_, &error_, &pairing_,
           &legalHint_}) {
    column_.pack_start(*widget, Gtk::PACK_SHRINK);
  }
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // A new window takes the form's whole height; a shorter one scrolls.
  scroller_.set_propagate_natural_height(true);
  scroller_.add(column_);
  pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  // The form decides these; a show_all of the window must not reveal them.
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&email_, &password_, &code_, &send_, &signIn_,
                                                                  &verify_, &back_, &spinner_, &error_, &unreadable_,
                                                                  &pairing_}) {
    widget->set_no_show_all(true);
  }

  email_.signal_changed().connect([this] {
    if (!showing_) container_.read(authFormProvider.notifier())->updateEmail(email_.get_text());
  });
  password_.signal_changed().connect([this] {
    if (!showing_) container_.read(authFormProvider.notifier())->updatePassword(password_.get_text());
  });
  code_.signal_insert_text().connect([this](const Glib::ustring& text, int* position) {
    acceptDigitsOnly(text, position);
  }, false);
  code_.signal_changed().connect([this] {
    if (showing_) return;
    container_.read(authFormProvider.notifier())->updateCode(code_.get_text());
    // A complete code, typed or pasted, needs no press of the button.
    if (container_.read(authFormProvider)->canVerify()) run(SignInAction::verifyCode);
  });
  email_.signal_activate().connect([this] { run(SignInAction::sendCode); });
  password_.signal_activate().connect([this] { run(SignInAction::signInWithPassword); });
  code_.signal_activate().connect([this] { run(SignInAction::verifyCode); });
  for (auto action : {SignInAction::sendCode, SignInAction::signInWithPassword, SignInAction::verifyCode,
                      SignInAction::backToEmail}) {
    buttonFor(action).signal_clicked().connect([this, action] { run(action); });
  }
  retryRestore_.signal_clicked().connect([this] { run(SignInAction::retryRestore); });

  signal_map().connect([this] { focusStepField(); });
  // Its title drawn, after its children.
  title_.signal_draw().connect(
      [](const Cairo::RefPtr<Cairo::Context>&) {
        noteStartupPaint(StartupScreen::signIn);
        return false;
      },
      true);
  restoreProblem_ = container_.listen(
      authRestoreProblemProvider,
      [this](const auto&, const auto& problem) {
        const auto* text = problem.valueOrNull();
        restoreProblemText_ = text == nullptr ? std::nullopt : *text;
        show();
      },
      true);
  form_ = container_.listen(authFormProvider, [this](const auto&, const auto&) { show(); }, true);
}

SignInView::~SignInView() {
  form_.close();
  restoreProblem_.close();
}

Gtk::Button& SignInView::buttonFor(SignInAction action) {
  switch (action) {
    case SignInAction::sendCode:
      return send_;
    case SignInAction::signInWithPassword:
      return signIn_;
    case SignInAction::verifyCode:
      return verify_;
    case SignInAction::retryRestore:
      return retryRestore_;
    case SignInAction::backToEmail:
      break;
  }
  return back_;
}

void SignInView::run(SignInAction action) {
  auto form = container_.read(authFormProvider.notifier());
  switch (action) {
    case SignInAction::sendCode:
      spawn(perform(form, &AuthFormNotifier::sendSignInCode), "send sign-in code");
      break;
    case SignInAction::signInWithPassword:
      spawn(perform(form, &AuthFormNotifier::signInWithPassword), "password sign-in");
      break;
    case SignInAction::verifyCode:
      spawn(perform(form, &AuthFormNotifier::verifySignInCode), "verify sign-in code");
      break;
    case SignInAction::backToEmail:
      form->backToEmail();
      break;
    case SignInAction::retryRestore:
      spawn(perform(form, &AuthFormNotifier::retryRestore), "read the stored sign-in again");
      break;
  }
}

void SignInView::show() {
  const AuthFormState& form = *container_.read(authFormProvider);
  const SignInViewModel view =
      signInViewModel(form, form.isReviewerEmail(reviewerEmailAddress()), *texts_, restoreProblemText_);
  showing_ = true;
  title_.set_text(view.title);
  subtitle_.set_text(view.subtitle);
  email_.set_visible(view.showsEmail);
  email_.set_placeholder_text(view.emailHint);
  code_.set_visible(view.showsCode);
  code_.set_placeholder_text(view.codeHint);
  password_.set_visible(view.showsPassword);
  password_.set_placeholder_text(view.passwordHint);
  keepText(email_, form.email);
  keepText(code_, form.code);
  keepText(password_, form.password);
  for (auto* button : {&send_, &signIn_, &verify_, &back_}) button->set_visible(false);
  for (const auto& button : view.buttons) {
    auto& widget = buttonFor(button.action);
    widget.set_label(button.label);
    widget.set_sensitive(button.enabled);
    widget.set_visible(true);
  }
  spinner_.set_visible(view.showsProgress);
  spinner_.property_active() = view.showsProgress;
  unreadable_.set_visible(view.restoreProblem.has_value());
  if (view.restoreProblem) {
    unreadableLead_.set_text(view.restoreProblem->lead);
    unreadableReason_.set_text(view.restoreProblem->reason);
    retryRestore_.set_label(view.restoreProblem->retry.label);
    retryRestore_.set_sensitive(view.restoreProblem->retry.enabled);
  }
  error_.set_visible(view.error.has_value());
  errorText_.set_text(view.error.value_or(""));
  pairing_.set_visible(form.step == AuthStep::enterEmail);
  showing_ = false;
  step_ = form.step;
  focusStepField();
}

void SignInView::focusStepField() {
  // Typing goes where the step asks for input, once per step, so a click
  // elsewhere is not undone by the next keystroke's state change.
  if (!get_mapped() || focusedStep_ == step_) return;
  focusedStep_ = step_;
  switch (step_) {
    case AuthStep::enterEmail:
      email_.grab_focus();
      break;
    case AuthStep::enterCode:
      code_.grab_focus();
      break;
    case AuthStep::enterPassword:
      password_.grab_focus();
      break;
  }
}

void SignInView::keepText(Gtk::Entry& entry, const std::string& text) {
  if (entry.get_text() == text) return;
  entry.set_text(text);
  entry.set_position(-1);
}

void SignInView::acceptDigitsOnly(const Glib::ustring& text, int* position) {
  if (std::all_of(text.begin(), text.end(), [](gunichar c) { return c >= '0' && c <= '9'; })) return;
  g_signal_stop_emission_by_name(code_.gobj(), "insert-text");
  Glib::ustring digits;
  for (gunichar c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  // Re-entering with digits only passes the check above.
  if (!digits.empty()) code_.insert_text(digits, static_cast<int>(digits.bytes()), *position);
}

}  // namespace vessa::ui
