/*
 * Asks for a code before a computer is removed from the account. showHostRetireDialog starts the
 * flow, opens the dialog and cancels the flow once the dialog has closed. In between, the content
 * passes typed text, resends and confirmation to the notifier behind hostRetireProvider, and
 * refresh derives what is shown from the provider's state, the host name, the email and the
 * current time. Work that has to wait runs in spawned coroutines, which may finish after the
 * widget is gone.
 */
#include "ui/host_setup/host_retire_dialog.h"

#include <optional>
#include <string>
#include <utility>

#include "core/async/event_loop.h"
#include "l10n/gen/app_localizations.h"
#include "state/auth/auth_providers.h"
#include "state/host_setup/host_retire.h"
#include "state/host_setup/host_retire_dialog_model.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/devices/dialog_fields.h"
#include "ui/kit/action_button.h"
#include "ui/kit/centered_list.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {

namespace {

constexpr double kNoticeRadius = 12;

std::string signedInEmail(ProviderContainer& container) {
  // Gives an empty string when there is no user value yet, nobody is signed in or the user has no
  // email.
  const auto* user = container.read(authUserProvider).valueOrNull();
  if (user == nullptr || !*user || !(*user)->email) return {};
  return *(*user)->email;
}

}  // namespace

// An icon and a text on a tinted rounded box: the warning above the field,
// the error below it. Hidden while it has no text.
class NoticeRow : public Gtk::Box {
 public:
  NoticeRow(const AppTheme& theme, KitIcon icon, Argb tint, Argb foreground)
      : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10), tint_(tint) {
    set_app_paintable(true);
    setIconGlyph(icon_, icon);
    setLabelAttributes(icon_, {.family = std::string(kitIconFontFamily), .size = 20}, foreground);
    icon_.set_valign(Gtk::ALIGN_START);
    icon_.set_margin_start(12);
    icon_.set_margin_top(10);
    text_.set_line_wrap(true);
    text_.set_xalign(0);
    text_.set_margin_top(10);
    text_.set_margin_bottom(10);
    text_.set_margin_end(12);
    setLabelAttributes(text_, {.family = theme.fontFamily, .size = 13}, foreground);
    pack_start(icon_, Gtk::PACK_SHRINK);
    pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
    show_all_children();
    // Set after the children are shown: from here on show-all passes the row by, so it does not
    // reveal a row without text.
    set_no_show_all(true);
  }

  // A present but empty string still shows the row; only nullopt hides it.
  void setText(const std::optional<std::string>& text) {
    text_.set_text(text.value_or(""));
    set_visible(text.has_value());
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const KitRect area{0, 0, static_cast<double>(get_allocated_width()), static_cast<double>(get_allocated_height())};
    roundedRectangle(cr->cobj(), area, kNoticeRadius);
    setSourceArgb(cr->cobj(), tint_, 1);
    cr->fill();
    return Gtk::Box::on_draw(cr);
  }

 private:
  Argb tint_;
  Gtk::Label icon_;
  Gtk::Label text_;
};

// The confirm button lives among the dialog's actions, outside this widget; refresh still sets
// whether it can be pressed.
HostRetireContent::HostRetireContent(FrameContext& context, AccountHost host, Gtk::Button& confirm)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12),
      context_(context),
      texts_(context.l10n.l10n()),
      host_(std::move(host)),
      confirm_(confirm) {
  const auto theme = context_.theme();
  set_name("host-retire-content");
  warning_ = std::make_unique<NoticeRow>(theme, KitIcon::warning, theme.statusColors.warningContainer, theme.statusColors.onWarningContainer);
  warning_->set_name("host-retire-warning");
  warning_->setText(std::string(texts_->commonRemoveComputerWarning()));
  code_.set_name("host-retire-code-field");
  setUpCodeField(code_, 6);
  code_.set_placeholder_text(std::string(texts_->setupDigitCode()));
  code_.get_accessible()->set_name(std::string(texts_->setupDigitCode()));
  progress_ = std::make_unique<PulseSpinner>(nullptr, context_.theme, 18, std::nullopt, 1200);
  progress_->set_name("host-retire-progress");
  progress_->set_halign(Gtk::ALIGN_CENTER);
  progress_->set_no_show_all(true);
  error_ = std::make_unique<NoticeRow>(theme, KitIcon::error, theme.colorScheme.errorContainer,
                                       theme.colorScheme.onErrorContainer);
  error_->set_name("host-retire-error");
  resend_.set_name("host-retire-resend");
  resend_.set_relief(Gtk::RELIEF_NONE);
  resend_.set_halign(Gtk::ALIGN_CENTER);
  pack_start(*warning_, Gtk::PACK_SHRINK);
  pack_start(code_, Gtk::PACK_SHRINK);
  pack_start(*progress_, Gtk::PACK_SHRINK);
  pack_start(*error_, Gtk::PACK_SHRINK);
  pack_start(resend_, Gtk::PACK_SHRINK);
  code_.show();
  resend_.show();
  warning_->show();

  code_.signal_changed().connect(
      [this] { context_.container.read(hostRetireProvider.notifier())->updateCode(code_.get_text().raw()); });
  code_.signal_activate().connect([this] { attemptRetire(); });
  resend_.signal_clicked().connect([this] {
    // A captureless lambda with the notifier as a parameter: a coroutine's frame keeps its
    // parameters but not a lambda's captures, so this shared pointer keeps the notifier alive
    // until the resend ends.
    auto resend = [](std::shared_ptr<HostRetireNotifier> retire) -> Task<void> { co_await retire->resend(); };
    spawn(resend(context_.container.read(hostRetireProvider.notifier())), "host retire resend");
  });
  confirm_.signal_clicked().connect([this] { attemptRetire(); });
  state_ = context_.container.listen(hostRetireProvider, [this](const auto&, const auto&) { refresh(); });
  // The countdown depends on the clock and not on the provider's state, so the listener alone
  // would not move it.
  tick_ = Timer::periodic(seconds(1), [this] { refresh(); });
  refresh();
}

HostRetireContent::~HostRetireContent() {
  // Weak references go first, so a confirm still waiting finds no content when it resumes. The
  // timer and the subscription call refresh on this, so both are stopped before the members go.
  weak_.invalidate();
  tick_.cancel();
  state_.close();
}

void HostRetireContent::focusCode() { code_.grab_focus(); }

void HostRetireContent::attemptRetire() {
  // Enter in the field arrives here too, past the button's sensitivity, so the state is checked
  // again.
  if (!context_.container.read(hostRetireProvider)->canConfirm()) return;
  auto run = [](WeakRef<HostRetireContent> shown, std::shared_ptr<HostRetireNotifier> retire,
                SnackBarSlot* slot, std::string removed) -> Task<void> {
    const bool done = co_await retire->confirm();
    // Looked up only after the wait, because the dialog may have been closed meanwhile; then the
    // result is dropped without a message.
    auto* content = shown.get();
    if (!done || content == nullptr) co_return;
    if (UnifiedOverlay::closeRouteOf(*content, std::string(overlayConfirmed))) {
      AppSnackBars::showSuccess(*slot, std::move(removed));
    }
  };
  spawn(run(weak_.weakRef(), context_.container.read(hostRetireProvider.notifier()),
            context_.container.read(snackBarSlotProvider).get(), std::string(texts_->commonComputerRemoved())),
        "host retire");
}

void HostRetireContent::refresh() {
  const auto state = context_.container.read(hostRetireProvider);
  // The whole look is worked out anew from the current state, so the timer, the listener and the
  // constructor can call refresh in whatever order they come.
  const HostRetireDialogModel model = hostRetireDialogModel(*state, host_.name, signedInEmail(context_.container),
                                                            EventLoop::current().clock().now(), *texts_);
  progress_->set_visible(model.showsProgress);
  error_->setText(model.error);
  resend_.set_label(model.resendLabel);
  resend_.set_sensitive(model.resendEnabled);
  confirm_.set_sensitive(model.confirmEnabled);
}

Task<void> showHostRetireDialog(FrameContext& context, AccountHost host) {
  auto& container = context.container;
  const auto texts = context.l10n.l10n();
  auto retire = container.read(hostRetireProvider.notifier());
  // Spawned and not awaited, so the dialog opens without waiting for the code request to finish.
  spawn(retire->start(host.id, host.name), "host retire code");
  // Only the title, the description and the confirm label are taken from this model, and they are
  // not updated while the dialog is open; the rest is kept current by refresh.
  const HostRetireDialogModel model = hostRetireDialogModel(
      *container.read(hostRetireProvider), host.name, signedInEmail(container), EventLoop::current().clock().now(),
      *texts);
  auto* confirm = Gtk::make_managed<AppActionButton>(model.confirmLabel, ActionStyle::destructive, context.theme);
  confirm->set_name("host-retire-confirm");
  OverlayOptions options;
  options.asDialog = true;
  options.title = model.title;
  options.description = model.description;
  auto* content = Gtk::make_managed<HostRetireContent>(context, host, *confirm);
  options.content = heightFollowingWidth(*content);
  options.actions = {UnifiedOverlay::cancelAction(*texts, context.theme), confirm};
  options.actionsAlignment = ActionsAlignment::end;
  options.captureKey = "host-retire-dialog";
  auto closed = context.overlay.show(std::move(options));
  // After the overlay gave its actions the focus: the code is what is typed.
  content->focusCode();
  co_await closed;
  // Runs after a successful removal as well as after a dismissal.
  container.read(hostRetireProvider.notifier())->cancel();
}

}  // namespace vessa::ui
