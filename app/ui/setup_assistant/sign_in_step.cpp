#include "ui/setup_assistant/sign_in_step.h"

#include <glibmm/main.h>

#include <string>

#include "core/providers/providers.h"
#include "l10n/gen/app_localizations.h"
#include "state/auth/auth_providers.h"
#include "state/sign_in/auth_form.h"
#include "state/sign_in/sign_in_view_model.h"
#include "ui/kit/action_button.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/accessible_id.h"
#include "ui/pairing_code_entry/pairing_code_entry.h"
#include "ui/sign_in/sign_in_legal_hint.h"

namespace vessa::ui {
namespace {

constexpr int kStepSpacing = 24;
constexpr double kAccountIconSize = 22;
constexpr int kFieldWidthChars = 36;

Argb successColor(const AppTheme& theme) {
  const StatusColors& colors =
      theme.statusColors.success != 0 ? theme.statusColors : AppTheme::statusColorsFor(theme.colorScheme);
  return colors.success;
}

}  // namespace

SignInStep::SignInStep(const SetupStepContext& context, ProviderContainer& container, SignInStepModel::Runner run)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context), model_(container, std::move(run)) {
  set_name("setup-sign-in-step");
  set_spacing(kStepSpacing);
  const AppTheme theme = context_.theme();
  const auto texts = context_.l10n.l10n();

  accountIcon_.set_name("setup-sign-in-account-icon");
  setIconGlyph(accountIcon_, KitIcon::checkCircle);
  setLabelAttributes(accountIcon_, {.family = std::string(kitIconFontFamily), .size = kAccountIconSize},
                     successColor(theme));
  accountText_.set_name("setup-sign-in-account");
  setLabelAttributes(accountText_, setupBodyStyle(theme), theme.colorScheme.onSurface);
  accountText_.set_ellipsize(Pango::ELLIPSIZE_END);
  accountText_.set_xalign(0);
  account_.pack_start(accountIcon_, Gtk::PACK_SHRINK);
  account_.pack_start(accountText_, Gtk::PACK_EXPAND_WIDGET);

  pairing_ = std::make_unique<PairingCodeEntry>(container, context_.l10n);
  pairing_->useHostHeading();
  useEmail_ = std::make_unique<AppActionButton>(std::string(texts->setupSignEmailInstead()), ActionStyle::transparent,
                                                context_.theme);
  useEmail_->set_name("setup-sign-in-use-email");
  useEmail_->set_halign(Gtk::ALIGN_START);
  useEmail_->signal_clicked().connect([this] {
    model_.useEmailInstead();
    draw();
    email_.grab_focus();
  });

  email_.set_name("setup-email-field");
  setAccessibleId(email_, "setup-email-field");
  email_.set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL);
  email_.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  code_.set_name("setup-code-field");
  setAccessibleId(code_, "setup-code-field");
  code_.set_max_length(static_cast<int>(signInCodeLength));
  code_.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
  password_.set_name("setup-password-field");
  setAccessibleId(password_, "setup-password-field");
  password_.set_visibility(false);
  password_.set_invisible_char(U'•');
  password_.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
  password_.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK);
  for (auto* entry : {&email_, &code_, &password_}) {
    entry->set_width_chars(kFieldWidthChars);
    entry->set_halign(Gtk::ALIGN_START);
  }

  error_.set_name("setup-sign-in-error");
  setUpSetupText(error_, "", setupSmallStyle(theme), theme.colorScheme.error);
  error_.set_lines(3);
  error_.set_ellipsize(Pango::ELLIPSIZE_END);

  auto makeButton = [&](SignInStepAction action, ActionStyle style, const char* name) {
    auto button = std::make_unique<AppActionButton>("", style, context_.theme);
    button->set_name(name);
    button->signal_clicked().connect([this, action] { model_.press(action); });
    buttons_.pack_start(*button, Gtk::PACK_SHRINK);
    return button;
  };
  back_ = makeButton(SignInStepAction::backToEmail, ActionStyle::normal, "setup-sign-in-back");
  verify_ = makeButton(SignInStepAction::verifyCode, ActionStyle::primary, "setup-sign-in-verify");
  signIn_ = makeButton(SignInStepAction::signInWithPassword, ActionStyle::primary, "setup-sign-in-with-password");
  sendCode_ = makeButton(SignInStepAction::sendCode, ActionStyle::primary, "setup-sign-in-send-code");
  buttons_.set_halign(Gtk::ALIGN_START);
  spinner_.set_halign(Gtk::ALIGN_CENTER);
  spinner_.set_size_request(20, 20);

  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&email_, &code_, &password_, &error_, &buttons_,
                                                                  &spinner_}) {
    formBox_.pack_start(*widget, Gtk::PACK_SHRINK);
  }
  legal_ = std::make_unique<SignInLegalHint>(signInLegalHintText(*texts));
  legal_->set_name("setup-sign-in-legal");
  legal_->set_xalign(0);
  legal_->set_line_wrap(true);
  // The links keep their own colour from the markup's style.
  setLabelAttributes(*legal_, setupSmallStyle(theme), theme.colorScheme.onSurfaceVariant);

  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&heading_, &account_, pairing_.get(),
                                                                  useEmail_.get(), &formBox_, legal_.get()}) {
    pack_start(*widget, Gtk::PACK_SHRINK);
  }
  show_all_children();
  for (Gtk::Widget* widget : get_children()) widget->set_no_show_all(true);
  for (Gtk::Widget* widget : formBox_.get_children()) widget->set_no_show_all(true);
  for (Gtk::Widget* widget : buttons_.get_children()) widget->set_no_show_all(true);

  email_.signal_changed().connect([this] {
    if (!drawing_) model_.emailTyped(email_.get_text());
  });
  password_.signal_changed().connect([this] {
    if (!drawing_) model_.passwordTyped(password_.get_text());
  });
  code_.signal_insert_text().connect(
      [this](const Glib::ustring& text, int* position) {
        const std::string accepted = acceptedCodeInsertion(code_.get_text().raw(), text.raw());
        if (accepted == text.raw()) return;
        g_signal_stop_emission_by_name(code_.gobj(), "insert-text");
        // Digits only pass the check above when inserted again.
        if (!accepted.empty()) code_.insert_text(accepted, static_cast<int>(accepted.size()), *position);
      },
      false);
  code_.signal_changed().connect([this] {
    if (!drawing_) model_.codeTyped(code_.get_text());
  });
  email_.signal_activate().connect([this] { model_.press(SignInStepAction::sendCode); });
  code_.signal_activate().connect([this] { model_.press(SignInStepAction::verifyCode); });
  password_.signal_activate().connect([this] { model_.press(SignInStepAction::signInWithPassword); });

  form_ = container.listen(authFormProvider, [this](const auto&, const auto&) { draw(); });
  user_ = container.listen(authUserProvider, [this](const auto&, const auto&) { draw(); });
  draw();
}

SignInStep::~SignInStep() {
  form_.close();
  user_.close();
}

AppActionButton& SignInStep::buttonFor(SignInStepAction action) {
  switch (action) {
    case SignInStepAction::backToEmail:
      return *back_;
    case SignInStepAction::verifyCode:
      return *verify_;
    case SignInStepAction::signInWithPassword:
      return *signIn_;
    case SignInStepAction::sendCode:
      break;
  }
  return *sendCode_;
}

void SignInStep::keepText(Gtk::Entry& entry, const std::string& text) {
  if (entry.get_text().raw() == text) return;
  entry.set_text(text);
  entry.set_position(-1);
}

void SignInStep::draw() {
  const auto texts = context_.l10n.l10n();
  const SignInStepContent content = model_.content(*texts);
  drawing_ = true;
  for (auto* child : heading_.get_children()) {
    heading_.remove(*child);
    delete child;
  }
  auto* heading = Gtk::make_managed<SetupStepHeading>(context_, content.title, content.subtitle);
  heading_.pack_start(*heading, Gtk::PACK_SHRINK);
  heading->show();

  const bool signedIn = content.layout == SignInStepLayout::signedIn;
  const bool pairing = content.layout == SignInStepLayout::pairing;
  const bool form = content.layout == SignInStepLayout::emailForm;
  account_.set_visible(signedIn);
  accountText_.set_text(content.account);
  pairing_->set_visible(pairing);
  useEmail_->set_visible(pairing);
  useEmail_->setLabel(content.useEmailLabel.empty() ? std::string(texts->setupSignEmailInstead())
                                                    : content.useEmailLabel);
  formBox_.set_visible(form);
  legal_->set_visible(!signedIn);

  if (!signedIn) {
    if (auto email = model_.emailToPrefill(email_.get_text().raw())) email_.set_text(*email);
    const auto& state = model_.form();
    keepText(code_, state.code);
    keepText(password_, state.password);
  }
  email_.set_visible(content.showsEmail);
  email_.set_placeholder_text(content.emailHint);
  code_.set_visible(content.showsCode);
  code_.set_placeholder_text(content.codeHint);
  password_.set_visible(content.showsPassword);
  password_.set_placeholder_text(content.passwordHint);
  error_.set_visible(content.error.has_value());
  error_.set_text(content.error.value_or(""));
  for (auto* button : {back_.get(), verify_.get(), signIn_.get(), sendCode_.get()}) button->set_visible(false);
  for (const auto& each : content.buttons) {
    auto& button = buttonFor(each.action);
    button.setLabel(each.label);
    button.set_sensitive(each.enabled);
    button.set_visible(true);
  }
  buttons_.set_visible(!content.buttons.empty());
  spinner_.set_visible(content.showsProgress);
  spinner_.property_active() = content.showsProgress;
  drawing_ = false;

  // Typing goes to the step's field once per layout, not on every redraw.
  if (layout_ != content.layout && form && get_mapped()) {
    if (content.showsCode) code_.grab_focus();
    else if (content.showsEmail) email_.grab_focus();
    else if (content.showsPassword) password_.grab_focus();
  }
  layout_ = content.layout;
}

}  // namespace vessa::ui
