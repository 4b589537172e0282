/*
 * Turns account, sign-in form and device state into a row of buttons and carries out their
 * actions. Each watched provider calls refresh, which builds a fresh list and touches the widgets
 * only as far as it differs from shown_. A click goes to run, which calls the frame's callbacks or
 * a notifier; the longer operations are spawned as tasks that do not rely on the bar staying
 * alive.
 */
#include "ui/frame_bars/profile_op_bar.h"

#include <algorithm>

#include "config/sign_in/reviewer_email.h"
#include "l10n/gen/app_localizations.h"
#include "state/auth/auth_providers.h"
#include "core/base/errors.h"
#include "state/host_setup/host_edit.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/expanded_account_device.h"
#include "state/navigation/shell_nav.h"
#include "state/sign_in/auth_form.h"
#include "ui/kit/action_button.h"

namespace vessa::ui {

namespace {

Task<void> perform(std::shared_ptr<AuthFormNotifier> form, Task<void> (AuthFormNotifier::*operation)()) {
  // Held here so that the bar going away mid-request leaves the form intact.
  co_await ((*form).*operation)();
}

// A failed save leaves the form open; the user reads why (the keyring's own
// message, say) and may try again.
Task<void> saveHost(std::shared_ptr<HostEditNotifier> edit, std::shared_ptr<SnackBarSlot> snackBars,
                    WeakRef<ProfileOpBar> bar, std::function<void()> after) {
  // Only an AppError is turned into a message here; other exceptions leave the task.
  std::optional<std::string> failure;
  try {
    co_await edit->save();
  } catch (const AppError& error) {
    failure = error.message();
  }
  if (failure) {
    AppSnackBars::showError(*snackBars, *failure);
    co_return;
  }
  // A save that outlives the bar still completes, but the callback, which belongs to the bar's
  // surroundings, is then skipped.
  if (bar && after) after();
}

void applyText(AppActionButton& widget, const ProfileOpButton& button) {
  widget.setLabel(button.label);
  widget.setTooltip(button.tooltip);
  // A keyboard user hears what the pointer's tooltip says.
  if (button.tooltip) widget.get_accessible()->set_name(*button.tooltip);
  widget.set_sensitive(button.enabled);
}

}  // namespace

ProfileOpBar::ProfileOpBar(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
                           ProfileOpBarActions actions)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10),
      container_(container),
      texts_(l10n.l10n()),
      theme_(std::move(theme)),
      actions_(std::move(actions)) {
  set_name("profile-op-bar");
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  auto refreshed = [this](const auto&, const auto&) { refresh(); };
  watched_.push_back(container_.listen(shellNavProvider, refreshed));
  watched_.push_back(container_.listen(authSignedOutProvider, refreshed));
  watched_.push_back(container_.listen(authUserProvider, refreshed));
  watched_.push_back(container_.listen(authFormProvider, refreshed));
  watched_.push_back(container_.listen(hostEditProvider, refreshed));
  watched_.push_back(container_.listen(accountHostsProvider, refreshed));
  watched_.push_back(container_.listen(expandedAccountDeviceProvider, refreshed));
  refresh();
}

// Weak references end first, so a save still running sees the bar as gone. The subscriptions are
// cleared by hand because watched_ is declared before shown_ and widgets_ and would otherwise
// outlive them, leaving a late refresh to work on destroyed members.
ProfileOpBar::~ProfileOpBar() {
  weak_.invalidate();
  watched_.clear();
}

void ProfileOpBar::refresh() {
  ProfileOpBarInputs inputs;
  inputs.nav = *container_.read(shellNavProvider);
  inputs.signedOut = *container_.read(authSignedOutProvider);
  const auto user = container_.read(authUserProvider);
  // Both an absent value, as when the user is not known yet, and a present but empty one count as
  // not signed in.
  inputs.userSignedIn = user.valueOrNull() != nullptr && user.valueOrNull()->has_value();
  inputs.form = *container_.read(authFormProvider);
  inputs.reviewerEmail = inputs.form.isReviewerEmail(reviewerEmailAddress());
  inputs.hostDraft = *container_.read(hostEditProvider);
  const auto devices = container_.read(accountHostsProvider);
  // Without a list the devices stay at their default.
  if (const auto* list = devices.valueOrNull()) inputs.devices = *list;
  inputs.expandedDeviceId = *container_.read(expandedAccountDeviceProvider);
  // Stored before the early return below: the device's data can change while the buttons look the
  // same, and the device menu must get the current one.
  device_ = selectedDevice(inputs);

  auto next = profileOpBar(*texts_, inputs);
  if (next == shown_) return;
  // The sizes are compared first because std::equal reads as many entries from shown_ as next has.
  // If, say, the save button merely becomes disabled, action, style and icon still match pairwise
  // and the widgets are reused; a changed icon or an added button rebuilds the row.
  const bool sameButtons = next.size() == shown_.size() &&
                           std::equal(next.begin(), next.end(), shown_.begin(), [](const auto& a, const auto& b) {
                             return a.action == b.action && a.style == b.style && a.icon == b.icon;
                           });
  shown_ = std::move(next);
  if (sameButtons) {
    // Only texts and enabled states moved: the buttons, and a keyboard focus
    // on one of them, stay.
    for (std::size_t index = 0; index < shown_.size(); ++index) applyText(*widgets_[index], shown_[index]);
    return;
  }
  // The buttons are managed, so removing them from the box also gives them up; the pointers are
  // cleared right after so that none is left dangling.
  for (auto* widget : widgets_) remove(*widget);
  widgets_.clear();
  for (const auto& button : shown_) {
    auto* widget = Gtk::make_managed<AppActionButton>(button.label, button.style, theme_, button.icon);
    widget->set_name(button.key);
    applyText(*widget, button);
    // The action is copied into the handler, since shown_ is replaced by later refreshes. Reused
    // buttons stay correct because reuse requires equal actions.
    widget->signal_clicked().connect([this, action = button.action] { run(action); });
    pack_start(*widget, Gtk::PACK_SHRINK);
    widget->show();
    widgets_.push_back(widget);
  }
}

void ProfileOpBar::run(ProfileOpAction action) {
  auto call = [](const std::function<void()>& callback) {
    if (callback) callback();
  };
  switch (action) {
    case ProfileOpAction::backToAgents:
      call(actions_.toggleProfileFromNav);
      return;
    case ProfileOpAction::showAccountMenu:
      call(actions_.showAccountMenu);
      return;
    case ProfileOpAction::showDeviceMenu:
      // Passes the device found by the last refresh, which may be empty.
      if (actions_.showDeviceMenu) actions_.showDeviceMenu(device_);
      return;
    case ProfileOpAction::backToEmail:
      container_.read(authFormProvider.notifier())->backToEmail();
      return;
    case ProfileOpAction::verifySignInCode:
      spawn(perform(container_.read(authFormProvider.notifier()), &AuthFormNotifier::verifySignInCode),
            "verify sign-in code");
      return;
    case ProfileOpAction::signInWithPassword:
      spawn(perform(container_.read(authFormProvider.notifier()), &AuthFormNotifier::signInWithPassword),
            "sign in with password");
      return;
    case ProfileOpAction::sendSignInCode:
      spawn(perform(container_.read(authFormProvider.notifier()), &AuthFormNotifier::sendSignInCode),
            "send sign-in code");
      return;
    case ProfileOpAction::deleteEditingHost:
      call(actions_.confirmDeleteEditingHost);
      return;
    case ProfileOpAction::cancelHostEdit:
      container_.read(hostEditProvider.notifier())->clear();
      // wide_ is consulted at the click, which is why setWide needs no refresh. In the wide layout
      // the list page is not called for.
      if (!wide_) call(actions_.stripToList);
      return;
    case ProfileOpAction::saveHost:
      // The layout is decided here, at the click: a wide bar passes an empty callback, so widening
      // or narrowing the window during the save does not alter what follows. The notifier and the
      // snack bar slot are handed over as shared pointers, so the task can finish and report
      // without the bar.
      spawn(saveHost(container_.read(hostEditProvider.notifier()), container_.read(snackBarSlotProvider),
                     weak_.weakRef(), wide_ ? nullptr : actions_.stripToList),
            "save edited host");
      return;
  }
}

}  // namespace vessa::ui
