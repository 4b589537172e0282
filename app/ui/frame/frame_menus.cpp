/*
 * Runs the frame's menus and confirmation dialogs as coroutines. A menu is turned into overlay
 * options, shown and awaited; the string its button closed with is mapped to a follow-up, which
 * may open a further dialog. The confirmations act only on the overlay's confirmed answer. The
 * frame can go away during any wait, so flows that show something afterwards ask mounted() again
 * first. deps is passed by value so that each coroutine keeps its own copy across its suspensions.
 */
#include "ui/frame/frame_menus.h"

#include <gtkmm/box.h>

#include <exception>
#include <string>
#include <utility>

#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/auth/auth_providers.h"
#include "state/frame/frame_menus.h"
#include "state/host_setup/host_edit.h"
#include "state/hosts/hosts_provider.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/navigation/shell_nav.h"
#include "state/projects/projects_provider.h"
#include "state/semantic_keys/semantic_key_rotation.h"
#include "state/sign_in/auth_form.h"
#include "state/terminal/open_tabs.h"
#include "ui/auth/account_deletion_dialog.h"
#include "ui/devices/device_logout_dialog.h"
#include "ui/devices/pairing_code_dialog.h"
#include "ui/host_setup/host_retire_dialog.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/confirmation_dialog.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

namespace {

// Without a callback the frame counts as mounted. The answer holds only for the moment, so it is
// asked again after a co_await and not stored.
bool mounted(const FrameMenuDeps& deps) { return !deps.mounted || deps.mounted(); }

// Gives nothing when the provider has no value at this moment; it does not wait for one.
std::optional<std::string> installationId(ProviderContainer& container) {
  const auto id = container.read(installationIdProvider);
  if (const auto* value = id.valueOrNull()) return *value;
  return std::nullopt;
}

// The menu as a bottom sheet with its buttons in one column; a button closes
// the sheet with its result.
OverlayOptions menuSheetOptions(const MenuSheet& sheet, const std::function<AppTheme()>& theme) {
  OverlayOptions options;
  options.title = sheet.title;
  if (sheet.description) options.description = *sheet.description;
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  for (const auto& entry : sheet.buttons) {
    auto* button = Gtk::make_managed<AppActionButton>(entry.label, entry.style, theme, entry.icon);
    if (!entry.key.empty()) button->set_name(entry.key);
    // The result is copied into the handler, so a click does not depend on the sheet description.
    // This string is what the co_await on overlay.show() yields in the two menu functions.
    button->signal_clicked().connect(
        [button, result = entry.result] { UnifiedOverlay::closeRouteOf(*button, result); });
    column->pack_start(*button, Gtk::PACK_SHRINK);
  }
  options.content = column;
  return options;
}

// An empty optional compares unequal, so an overlay closed without an answer counts as a refusal.
bool confirmed(const std::optional<std::string>& value) { return value == overlayConfirmed; }

}  // namespace

Task<void> showDeviceMenu(FrameMenuDeps deps, std::optional<AccountHost> device) {
  auto& context = deps.context;
  // Read once and used both to build the menu and to interpret its result, so the two agree even
  // if the provider changes while the sheet is open.
  const auto thisInstallation = installationId(context.container);
  const auto sheet = deviceMenu(*context.l10n.l10n(), device, thisInstallation);
  auto options = menuSheetOptions(sheet, context.theme);
  const auto result = co_await context.overlay.show(std::move(options));
  if (!mounted(deps)) co_return;
  // The retireHost and logOutOtherDevice cases dereference device, so deviceMenuFollowUp() may
  // return them only when device holds a value.
  switch (deviceMenuFollowUp(result, device, thisInstallation)) {
    case MenuFollowUp::retireHost:
      co_await showHostRetireDialog(context, *device);
      break;
    case MenuFollowUp::confirmSignOut:
      co_await confirmSignOut(deps);
      break;
    case MenuFollowUp::logOutOtherDevice:
      co_await showDeviceLogoutDialog(context.overlay, context.container, context.l10n, context.theme, *device);
      break;
    case MenuFollowUp::confirmRotateKey:
      co_await confirmRotateSemanticKey(deps);
      break;
    // Named one by one with no default, so a compiler that checks enum switches can point here
    // when a follow-up is added.
    case MenuFollowUp::deleteAccount:
    case MenuFollowUp::showPairingCode:
    case MenuFollowUp::none:
      break;
  }
}

Task<void> showAccountMenu(FrameMenuDeps deps) {
  auto& context = deps.context;
  std::optional<std::string> email;
  // Two levels can be empty: the provider may have no value yet, or its value may hold no user. In
  // both cases the menu is built without an email.
  if (const auto* user = context.container.read(authUserProvider).valueOrNull(); user != nullptr && *user) {
    email = (*user)->email;
  }
  const auto sheet = accountMenu(*context.l10n.l10n(), email);
  auto options = menuSheetOptions(sheet, context.theme);
  const auto result = co_await context.overlay.show(std::move(options));
  if (!mounted(deps)) co_return;
  switch (accountMenuFollowUp(result)) {
    case MenuFollowUp::confirmSignOut:
      co_await confirmSignOut(deps);
      break;
    case MenuFollowUp::deleteAccount:
      co_await showAccountDeletionDialog(context.overlay, context.container, context.l10n, context.theme);
      break;
    case MenuFollowUp::showPairingCode:
      co_await showPairingCodeDialog(context.overlay, context.container, context.l10n, context.theme);
      break;
    default:
      break;
  }
}

Task<void> confirmSignOut(FrameMenuDeps deps) {
  auto& context = deps.context;
  const auto texts = context.l10n.l10n();
  auto options = confirmationDialog(context, std::string(texts->shellSignOut2()),
                              std::string(texts->shellSignAgainSyncDevices()), std::string(texts->shellSignOut()),
                              true);
  const auto answer = co_await context.overlay.show(std::move(options));
  // mounted() is not asked here: the sign-out runs through the container, and nothing is shown on
  // the overlay after the answer.
  if (!confirmed(answer)) co_return;
  auto form = context.container.read(authFormProvider.notifier());
  co_await form->signOut();
}

Task<void> confirmRotateSemanticKey(FrameMenuDeps deps) {
  auto& context = deps.context;
  const auto texts = context.l10n.l10n();
  auto options = confirmationDialog(context, std::string(texts->shellRotateSemanticKey2()),
                              std::string(texts->shellReplaceKeyEncryptsProject()), std::string(texts->shellRotate()),
                              false);
  const auto answer = co_await context.overlay.show(std::move(options));
  if (!confirmed(answer) || !mounted(deps)) co_return;
  const auto rotate = context.container.read(rotateSemanticKeyProvider);
  // The exception is kept past the catch block because it decides two later steps: the log entry,
  // and which snack bar appears.
  std::exception_ptr failure;
  try {
    co_await (*rotate)();
  } catch (...) {
    failure = std::current_exception();
  }
  // Logged before the mounted() test, so a failure is recorded even if the frame went away during
  // the rotation. Only the snack bar needs the frame.
  if (failure) logFailure("frame", "rotate semantic key", failure);
  if (!mounted(deps)) co_return;
  auto& slot = *context.container.read(snackBarSlotProvider);
  if (failure) {
    AppSnackBars::showError(slot, std::string(texts->shellCouldNotRotateSemantic()));
  } else {
    AppSnackBars::showSuccess(slot, std::string(texts->shellSemanticKeyRotated()));
  }
}

Task<void> confirmDeleteProject(FrameMenuDeps deps, ProjectConfig project) {
  auto& context = deps.context;
  const auto texts = context.l10n.l10n();
  auto options = confirmationDialog(context, texts->shellRemoveProject2(project.name),
                              std::string(texts->shellRemovesProjectVessaLink()),
                              std::string(texts->navRemoveProject()), true);
  const auto answer = co_await context.overlay.show(std::move(options));
  if (!confirmed(answer)) co_return;
  auto& container = context.container;
  // Checked after the answer, so a project switch made while the dialog was open counts. If the
  // project is the active one, its tab and navigation are left first; both are spawned, so
  // remove() does not wait for them to finish. Removing any other project leaves the navigation as
  // it is.
  if (container.read(shellNavProvider)->activeProjectId == project.id) {
    spawn(container.read(tabsProvider.notifier())->deselect(), "leave the removed project's tab");
    spawn(container.read(shellNavProvider.notifier())->clearProject(), "leave the removed project");
  }
  co_await container.read(projectsNotifierProvider)->remove(project.id);
}

Task<void> confirmDeleteEditingHost(FrameMenuDeps deps) {
  auto& context = deps.context;
  const auto texts = context.l10n.l10n();
  const auto draft = *context.container.read(hostEditProvider);
  // A missing draft and a draft without a name both give an empty string, and so the title that
  // names no host. The copy serves only the wording: deleteEditing() takes no argument and works
  // from the notifier.
  const std::string name = draft ? draft->name : std::string();
  auto options = confirmationDialog(context, name.empty() ? std::string(texts->shellDeleteHost2()) : texts->shellDeleteHost(name),
                              std::string(texts->shellSavedProjectsHostStop()), std::string(texts->shellDelete()),
                              true);
  const auto answer = co_await context.overlay.show(std::move(options));
  if (!confirmed(answer)) co_return;
  co_await context.container.read(hostEditProvider.notifier())->deleteEditing();
}

}  // namespace vessa::ui
