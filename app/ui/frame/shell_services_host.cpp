/*
 * Keeps the app-wide services running for as long as this otherwise empty box exists, by holding
 * subscriptions to their providers in `watched_`. A few of these subscriptions also act: they open
 * prompts for reveal and Android screen requests and carry out app shortcuts, while web links come
 * in through an installed presenter. Prompts are spawned as tasks of their own, so the listeners
 * return at once. Since the listeners and the presenter call back into the host, its destructor
 * withdraws them before the members go.
 */
#include "ui/frame/shell_services_host.h"

#include "l10n/gen/app_localizations.h"
#include "state/browser/browser_tabs.h"
#include "state/chat_links/web_link_router.h"
#include "state/app/app_shortcuts.h"
#include "state/app_core/app_visibility.h"
#include "state/app_core/core_providers.h"
#include "state/app/push_notifications.h"
#include "state/app_core/push_token.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "state/connection/connection_nudges.h"
#include "state/devices/device_heartbeat.h"
#include "state/device_keys/device_key_providers.h"
#include "state/hidden_sessions/hidden_sessions_reveal.h"
#include "state/host_setup/app_release_sync.h"
#include "state/host_setup/host_setup_checks.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/navigation_sync/nav_boot_recorder.h"
#include "state/navigation/navigation_remote_signals.h"
#include "state/navigation_sync/navigation_remote_sync.h"
#include "state/needs_input/needs_input_reporter.h"
#include "state/projects/project_agent.h"
#include "state/reachable/relay_agent.h"
#include "state/routes/device_route_presence.h"
#include "state/agent_sessions/project_catalog_snapshots.h"
#include "state/session_list/prompt_notifications.h"
#include "state/session_list/session_refresh_coordinator.h"
#include "state/frame/local_data_recovery.h"
#include "state/sync/account_projects_fetch.h"
#include "state/account_sync/account_sync.h"
#include "state/theme/appearance_boot_recorder.h"
#include "state/android_screen/android_screen_controller.h"
#include "state/virtual_display/vd_host_service.h"
#include "ui/browser/web_home_page.h"
#include "ui/browser/web_link.h"
#include "ui/frame/connection_telemetry_consent_prompt.h"
#include "ui/frame/notification_permission_prompt.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/android_screen/android_screen_prompt.h"

namespace vessa::ui {

// The listener does nothing; holding the registration is the point. It lasts until `watched_` is
// cleared.
template <class P>
void ShellServicesHost::keep(const P& provider) {
  watched_.push_back(context_.container.listen(provider, [](const auto&, const auto&) {}, true));
}

// The calls below run in the order the providers are to start in, so a new service belongs at the
// place its dependencies need and not simply at the end.
ShellServicesHost::ShellServicesHost(FrameContext& context, AppShortcutActions shortcuts)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context), shortcuts_(std::move(shortcuts)) {
  set_name("shell-services-host");
  const auto texts = context_.l10n.l10n();
  auto& container = context_.container;
  // For push messages that arrive while the app is in the background.
  spawn(setPushNotificationCopy(container.read(preferenceStoreProvider), std::string(texts->commonAgentSession()),
                                std::string(texts->sessionNeedsInput())),
        "push notification texts");

  // In this order. Desktop presence is kept by the root view, which owns
  // the window's close handling.
  keep(vdHostServiceProvider);
  watchAndroidScreenRequests();
  keep(pushTokenProvider);
  keep(hostSetupStartupProvider);
  keep(hostProjectrterProvider);
  keep(projectAgentProvider);
  keep(accountSyncProvider);
  keep(appReleaseSyncProvider);
  keep(accountProjectsFetchProvider);
  keep(navigationRemoteSignalsProvider);
  keep(navigationSyncProvider);
  keep(deviceKeyRegistrarProvider);
  keep(authorizedKeysSyncProvider);
  keep(relayAgentProvider);
  keep(needsInputReporterProvider);
  keep(promptNotificationsProvider(
      PromptNotificationTexts{std::string(texts->sessionNeedsInput()), std::string(texts->commonAgentSession())}));
  keep(hiddenSessionsRevealProvider);
  // Carries the reveal signals below, so it runs before anyone is asked.
  keep(deviceRoutePresenceProvider);
  keep(browserTabsProvider);
  webLinks_ = std::make_shared<WebLinkPresenter>();
  // The presenter's functions capture `this`, and the presenter is shared with the provider it is
  // installed in. That is why the destructor has to uninstall it.
  webLinks_->showLink = [this](std::string uri, std::optional<std::string> hostId, bool remember) {
    showWebLink(context_, std::move(uri), std::move(hostId), remember);
  };
  webLinks_->showHome = [this](std::string hostId, std::function<void()> closed) {
    // Links picked on the home page open for the same host the page was shown for, and with
    // `remember` set.
    auto shown = showWebHomeDialog(context_, hostId, [this, hostId](const std::string& uri) {
      showWebLink(context_, uri, hostId, true);
    });
    shown.onComplete([closed = std::move(closed)] {
      // The caller may pass no function; calling an empty one would throw.
      if (closed) closed();
    });
  };
  container.read(webLinkPresenterProvider)->install(webLinks_);
  watched_.push_back(container.listen(hiddenRevealAuthProvider, [this](const auto& previous, const auto& next) {
    std::optional<HiddenRevealIncoming> before;
    // On a first notification there may be no earlier value. `before` then stays empty, and the
    // handler skips its comparison with the previous request.
    if (previous && *previous) before = **previous;
    onRevealRequest(before, *next);
  }));
  keep(sessionRefreshCoordinatorProvider);
  keep(rawCacheSweeperProvider);
  // Keeps each project's catalog snapshot alive; nothing to do with it here.
  watched_.push_back(container.listen(projectCatalogSnapshotsProvider, [](const auto&, const auto&) {}));
  keep(autoConnectProvider);
  keep(connectionNudgesProvider);
  keep(widgetShortcutsProvider);
  keep(navBootRecorderProvider);
  keep(appearanceBootRecorderProvider);
  keep(localDataFailureReporterProvider);

  watched_.push_back(container.listen(appShortcutRequestProvider, [this](const auto&, const auto& next) {
    // A notification that merely clears the request is ignored. The request isn't passed along;
    // `runShortcut` reads it from the provider again.
    if (*next) runShortcut();
  }));

  // The consent prompts take no room until they ask.
  // The notification prompt waits while the telemetry sheet is due.
  pack_start(*Gtk::make_managed<ConnectionTelemetryConsentPrompt>(context_,
                                                                  *Gtk::make_managed<NotificationPermissionPrompt>()),
             Gtk::PACK_SHRINK);
  // A `show_all` on the window passes this box by, so it can't reveal the prompts packed above
  // before they have something to ask.
  set_no_show_all(true);
}

ShellServicesHost::~ShellServicesHost() {
  // Passes the host's own presenter, so that the call names which one is to go.
  context_.container.read(webLinkPresenterProvider)->uninstall(webLinks_.get());
  // Done by hand and not left to member destruction, so no listener can run while the other
  // members are being torn down.
  watched_.clear();
}

// Two listeners are nested: the outer one follows the provider to whichever controller is current,
// the inner one follows that controller's changes. Both share one `Watch`.
void ShellServicesHost::watchAndroidScreenRequests() {
  // The prompt opens once per request: when the pending request's session
  // id moves to a new id, not when it clears or the controller notifies for
  // its session.
  struct Watch {
    // The registration with the current controller; assigning an empty one ends it.
    ListenerRegistration changes;
    // The session id of the last check, empty when nothing was pending. It is kept when the
    // controller is replaced, so the same request found in the new one doesn't prompt twice.
    std::optional<std::string> seen;
  };
  auto watch = std::make_shared<Watch>();
  watched_.push_back(context_.container.listen(
      androidScreenControllerProvider,
      [this, watch](const auto&, const auto& next) {
        // Lets go of the former controller first, so that it can't report into the watch while the
        // new one is being checked.
        watch->changes = {};
        const std::weak_ptr<AndroidScreenController> weak = next;
        // Weak: the watch owns this listener's registration, so a strong
        // hold would keep both, and `this`, on the controller for good.
        const std::weak_ptr<Watch> watching = watch;
        auto check = [this, watching, weak] {
          const auto controller = weak.lock();
          const auto held = watching.lock();
          // Either can be gone by the time a notification arrives, and then there is nothing left
          // to prompt for.
          if (!controller || !held) return;
          const auto& pending = controller->pendingRequest();
          std::optional<std::string> id;
          if (pending) id = pending->offer.sessionId;
          // Pending ids of A, A, none, A prompt at the first and the last: the repeat equals
          // `seen`, but clearing empties `seen`, so A counts as new afterwards.
          const bool fresh = id && id != held->seen;
          // Stored before the prompt starts, so a notification sent while the prompt opens finds
          // the id already seen.
          held->seen = std::move(id);
          if (fresh) spawn(promptAndroidScreenRequest(context_), "android screen prompt");
        };
        // Run once by hand, because a request that was pending before the listener is added would
        // otherwise wait for the next change. It has to come before the next line, which moves
        // `check` away.
        check();
        watch->changes = next->addListener(std::move(check));
      },
      true));
}

// Prompts once per request id. Ids of r1, r1, none, r1 prompt only at the first: the second equals
// the previous value, and the last is caught by `lastPromptedRequest_`, which clearing doesn't
// reset. Only the latest id is remembered, so r1, r2, r1 prompts three times.
void ShellServicesHost::onRevealRequest(const std::optional<HiddenRevealIncoming>& previous,
                                        const std::optional<HiddenRevealIncoming>& next) {
  if (!next) return;
  if (previous && previous->signal.request_id == next->signal.request_id) return;
  // A request delivered again, with none in between, is still the same one.
  if (lastPromptedRequest_ == next->signal.request_id) return;
  lastPromptedRequest_ = next->signal.request_id;
  ++revealPrompts_;
  // The task may outlast the host, so it gets a weak reference to ask and not `this`.
  spawn(promptHiddenRevealApproval(context_, *next, [weak = weak_.weakRef()] { return bool(weak); }),
        "hidden reveal approval");
}

void ShellServicesHost::runShortcut() {
  auto& container = context_.container;
  const auto request = *container.read(appShortcutRequestProvider);
  // The request may be absent here, as it is read afresh and not handed over by the listener.
  if (!request) return;
  const auto target = *container.read(filesShortcutTargetProvider);
  switch (appShortcutStep(request->kind, target)) {
    case AppShortcutStep::nothing:
      break;
    case AppShortcutStep::openFiles:
      // `target` is dereferenced unchecked, so `appShortcutStep` must return `openFiles` only when
      // there is a target. The actions themselves may be left unset, and such a step then does
      // nothing.
      if (shortcuts_.openFiles) shortcuts_.openFiles(*target);
      break;
    case AppShortcutStep::openBrowser:
      if (shortcuts_.openBrowser) shortcuts_.openBrowser();
      break;
    case AppShortcutStep::showLastScreen:
      if (shortcuts_.showLastScreen) shortcuts_.showLastScreen();
      break;
  }
}

// The request and `mounted` are taken by value because they are used after the dialog has
// suspended the coroutine. `context` is a reference and has to outlive the prompt.
Task<void> promptHiddenRevealApproval(FrameContext& context, HiddenRevealIncoming request,
                                      std::function<bool()> mounted) {
  const auto texts = context.l10n.l10n();
  auto& container = context.container;
  // The name is the other device's own claim: shown as plain text only.
  const std::string device = request.signal.from_device_name
                                 ? *request.signal.from_device_name
                                 : std::string(texts->hiddenRevealIncomingUnknownDevice());
  OverlayOptions options;
  options.asDialog = true;
  options.title = std::string(texts->hiddenRevealIncomingTitle());
  options.description = texts->hiddenRevealIncomingBody(device);
  options.actions = UnifiedOverlay::confirmActions(*texts, context.theme, std::string(texts->hiddenRevealApprove()),
                                                   std::string(texts->hiddenNotNow()));
  options.actionsAlignment = ActionsAlignment::end;
  const auto answer = co_await context.overlay.show(std::move(options));
  auto auth = container.read(hiddenRevealAuthProvider.notifier());
  // Anything but the confirm button counts as a refusal, so the request gets an answer even if the
  // dialog is closed in another way.
  if (answer != overlayConfirmed) {
    co_await auth->declineIncoming(request.signal.request_id);
    co_return;
  }
  const bool approved = co_await auth->approveIncoming(request.signal.request_id);
  // Only the message depends on the host: the approval has already been carried out by now. An
  // empty `mounted` means the message is shown regardless.
  if (mounted && !mounted()) co_return;
  auto& slot = *container.read(snackBarSlotProvider);
  if (approved) {
    AppSnackBars::showSuccess(slot, std::string(texts->hiddenRevealApprovedOnThisDevice()));
  } else {
    AppSnackBars::showWarning(slot, std::string(texts->hiddenRevealApproveFailed()));
  }
}

}  // namespace vessa::ui
