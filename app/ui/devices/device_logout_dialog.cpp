/*
 * Signs another device out after the user enters a code. showDeviceLogoutDialog starts the flow,
 * builds the dialog around a content box and waits for it to close, then cancels the flow. The
 * state lives in deviceLogoutProvider: typing, resending and confirming go to its notifier, and
 * each change comes back through refresh, which redraws the widgets from a freshly derived model.
 * A successful confirm closes the dialog from within the content.
 */
#include "ui/devices/device_logout_dialog.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <memory>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/async/event_loop.h"
#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "domain/auth/jwt_claims.h"
#include "l10n/gen/app_localizations.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/devices/device_logout.h"
#include "state/devices/device_logout_dialog_model.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/devices/dialog_fields.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

namespace {

// Gives none when there is no client, no session or no email in the token, so callers need no
// checks of their own.
std::optional<std::string> accountEmail(ProviderContainer& container) {
  const auto client = container.read(backendClientProvider)->clientOrNull();
  const auto session = client ? client->currentSession() : std::nullopt;
  return session ? jwtEmail(session->accessToken) : std::nullopt;
}

// The code field, progress, error row and resend button, redrawn on every
// change of the flow and once a second for the countdown.
class DeviceLogoutContent : public Gtk::Box {
 public:
  // `confirm` sits among the dialog's actions, outside this box; it is passed in so that the
  // content can connect it and switch it on and off.
  DeviceLogoutContent(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts, AccountHost device,
                      Gtk::Button& confirm)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8),
        container_(container),
        texts_(std::move(texts)),
        device_(std::move(device)),
        confirm_(confirm) {
    set_name("device-logout-content");
    code_.set_name("device-logout-code");
    setUpCodeField(code_, 6);
    error_.set_name("device-logout-error");
    resend_.set_name("device-logout-resend");
    resend_.set_relief(Gtk::RELIEF_NONE);
    resend_.set_halign(Gtk::ALIGN_CENTER);
    pack_start(code_, Gtk::PACK_SHRINK);
    pack_start(spinner_, Gtk::PACK_SHRINK);
    pack_start(error_, Gtk::PACK_SHRINK);
    pack_start(resend_, Gtk::PACK_SHRINK);
    show_all();
    // Set after show_all, so the parts inside are already shown, while a later show_all further up
    // cannot reveal these two. From here refresh decides.
    spinner_.set_no_show_all(true);
    error_.set_no_show_all(true);
    code_.signal_changed().connect([this] {
      // Skips changes that refresh itself makes, which would otherwise go back to the notifier as
      // if typed.
      if (!showing_) container_.read(deviceLogoutProvider.notifier())->updateCode(code_.get_text().raw());
    });
    code_.signal_activate().connect([this] { attempt(); });
    resend_.signal_clicked().connect(
        [this] { spawn(resendWith(container_.read(deviceLogoutProvider.notifier())), "device logout resend"); });
    confirm_.signal_clicked().connect([this] { attempt(); });
    state_ = container_.listen(deviceLogoutProvider, [this](const auto&, const auto&) { refresh(); });
    tick_ = Timer::periodic(seconds(1), [this] { refresh(); });
    // Waits for the map signal because the field is not yet in a window during construction.
    signal_map().connect([this] { code_.grab_focus(); });
    refresh();
  }
  ~DeviceLogoutContent() override {
    // Weak references, timer and subscription are cut off first, so none of them can reach the
    // widgets while they are being destroyed.
    weak_.invalidate();
    tick_.cancel();
    state_.close();
  }

 private:
  static Task<void> resendWith(std::shared_ptr<DeviceLogoutNotifier> logout) { co_await logout->resend(); }

  void attempt() {
    auto logout = container_.read(deviceLogoutProvider.notifier());
    // Enter in the code field arrives here whatever the state of the button, so the condition is
    // tested again.
    if (!container_.read(deviceLogoutProvider)->canConfirm()) return;
    // Captures nothing on purpose: parameters are copied into the coroutine's frame, while
    // captures would die with this local lambda as attempt returns.
    auto run = [](WeakRef<DeviceLogoutContent> shown, std::shared_ptr<DeviceLogoutNotifier> logout) -> Task<void> {
      const bool done = co_await logout->confirm();
      // The dialog may have been closed during the wait, so the content is looked up again before
      // its members are used.
      auto* content = shown.get();
      if (!done || content == nullptr) co_return;
      AppSnackBars::showSuccess(*content->container_.read(snackBarSlotProvider),
                                std::string(content->texts_->commonDeviceSignedOut()));
      UnifiedOverlay::closeRouteOf(*content, std::string(overlayConfirmed));
    };
    spawn(run(weak_.weakRef(), logout), "device logout");
  }

  void refresh() {
    const auto state = container_.read(deviceLogoutProvider);
    // No email is passed, as title and description are set once on opening and are not redrawn
    // here. The current time drives the resend countdown.
    const DeviceLogoutDialogModel model = deviceLogoutDialogModel(
        *state, device_.name, std::nullopt, EventLoop::current().clock().now(), *texts_);
    showing_ = true;
    code_.set_placeholder_text(model.codeHint);
    // Written just when it differs, since setting the same text again would disturb the cursor
    // while the user types.
    if (code_.get_text().raw() != state->code) code_.set_text(state->code);
    showing_ = false;
    spinner_.set_visible(model.showsProgress);
    spinner_.property_active() = model.showsProgress;
    error_.setText(model.error);
    resend_.set_label(model.resendLabel);
    resend_.set_sensitive(model.resendEnabled);
    confirm_.set_sensitive(model.confirmEnabled);
  }

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  AccountHost device_;
  Gtk::Button& confirm_;
  bool showing_ = false;
  ProviderSubscription state_;
  Timer tick_;
  Gtk::Entry code_;
  Gtk::Spinner spinner_;
  DialogErrorRow error_;
  Gtk::Button resend_;
  WeakRefFactory<DeviceLogoutContent> weak_{this};
};

}  // namespace

// `container` is used again after the dialog has closed, so it must outlive the wait; `context` is
// read before it.
Task<void> showDeviceLogoutDialog(UnifiedOverlay& overlay, ProviderContainer& container, const L10nContext& context,
                                  std::function<AppTheme()> theme, AccountHost device) {
  const auto texts = context.l10n();
  auto logout = container.read(deviceLogoutProvider.notifier());
  // Not awaited, so the dialog does not wait for the start to finish.
  spawn(logout->start(device.id, device.name), "device logout code");
  const DeviceLogoutDialogModel model = deviceLogoutDialogModel(
      *container.read(deviceLogoutProvider), device.name, accountEmail(container), EventLoop::current().clock().now(),
      *texts);
  auto* confirm = Gtk::make_managed<Gtk::Button>(model.confirmLabel);
  confirm->set_name("device-logout-confirm");
  confirm->get_style_context()->add_class("destructive-action");
  OverlayOptions options;
  options.asDialog = true;
  options.title = model.title;
  options.description = model.description;
  options.content = Gtk::make_managed<DeviceLogoutContent>(container, texts, device, *confirm);
  options.actions = {UnifiedOverlay::cancelAction(*texts, theme), confirm};
  options.actionsAlignment = ActionsAlignment::end;
  options.captureKey = "device-logout-dialog";
  co_await overlay.show(std::move(options));
  // Reached after cancelling and after a successful confirm alike, so the flow does not stay open
  // behind a closed dialog.
  container.read(deviceLogoutProvider.notifier())->cancel();
}

}  // namespace vessa::ui
