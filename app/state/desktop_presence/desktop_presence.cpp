/*
 * Handles what the executable asks about closing, quitting, settings and window visibility, and
 * sends the user's choices back to it. The provider at the end creates a service, which makes
 * itself current, loads the stored preferences and then installs a handler that routes incoming
 * calls to the close and quit flows. Both flows wait for that load before they read a preference.
 * The controllers and relaunchDesktopApp open a short-lived channel of their own when no service
 * is involved. Ownership lies with the provider's dispose callback and with running tasks, because
 * the shared slot for the current service is only a weak reference.
 */
#include "state/desktop_presence/desktop_presence.h"

#include <exception>
#include <utility>

#include "core/base/errors.h"
#include "core/text/hashing.h"
#include "core/base/log.h"
#include "services/desktop_presence/desktop_presence_channel.h"
#include "state/desktop_presence/desktop_window_visible.h"
#include "state/host_setup/host_setup_checks.h"
#include "state/navigation/shell_nav.h"

namespace vessa {
namespace {

// Weak, so the slot never keeps a disposed service alive; once the last owner lets go, lock()
// gives null and nobody counts as current.
std::weak_ptr<DesktopPresenceService>& currentService() {
  static std::weak_ptr<DesktopPresenceService> current;
  return current;
}

// Both strings are overlay action values and also QuitBehavior names: runConfirmQuit passes the
// answer to valueByName, so renaming one side alone breaks remembering the choice.
constexpr const char* quitAnswer = "quit";
constexpr const char* stayAnswer = "stay";

// After a push, whether the executable took it or not: the stored choice
// changed, so its readers and the checks that look at it start over. A push
// failure is passed on only then. A disposed `ref` has no readers left.
Task<void> pushKeepInMenuBar(Ref ref, DesktopPresenceChannel& channel, bool keep) {
  // The language forbids co_await inside a catch handler, so the failure is kept here and rethrown
  // after the refresh.
  std::exception_ptr pushFailure;
  try {
    co_await channel.setKeepInMenuBar(keep);
  } catch (...) {
    pushFailure = std::current_exception();
  }
  if (ref.mounted()) {
    ref.invalidate(keepInMenuBarProvider);
    auto checks = ref.read(hostSetupChecksProvider.notifier());
    co_await checks->refreshAll();
  }
  if (pushFailure) std::rethrow_exception(pushFailure);
}

}  // namespace

// Covers the same fields that the defaulted operator== compares. A text added to the struct
// belongs here too, so that keys differing only in it also hash apart.
std::size_t DesktopPresenceCopy::hash() const {
  return hashValues(quitTitle, quitDescription, rememberChoice, quitCompletely, keepRunning, closeTitle,
                    closeDescription, closeKeepRunning, checkSetup, openApp, openBrowser, openFiles, quitApp,
                    setupIncomplete, showLastScreen, startAtLogin);
}

// Contexts compare by pointer, so two keys are equal only when they share the same context object
// and all texts match.
std::size_t DesktopPresenceKey::hash() const { return hashValues(context, copy); }

std::shared_ptr<DesktopPresenceService> currentDesktopPresenceService() { return currentService().lock(); }

DesktopPresenceService::DesktopPresenceService(Ref ref, std::shared_ptr<OverlayContext> context,
                                               DesktopPresenceCopy copy)
    : ref_(std::move(ref)), context_(std::move(context)), copy_(std::move(copy)) {
  store_ = ref_.read(preferenceStoreProvider);
  auto messenger = ref_.read(appMessengerProvider);
  presence_ = std::make_unique<DesktopPresenceChannel>(*messenger);
  windowManager_ = std::make_unique<WindowManagerChannel>(*messenger);
}

// Defined here because the header only forward-declares the two channel classes, and unique_ptr
// needs the complete types to delete them.
DesktopPresenceService::~DesktopPresenceService() = default;

std::shared_ptr<DesktopPresenceService> DesktopPresenceService::create(Ref ref,
                                                                       std::shared_ptr<OverlayContext> context,
                                                                       DesktopPresenceCopy copy) {
  // The constructor is private, so make_shared cannot reach it. The shared_ptr must exist before
  // initialize(), which calls shared_from_this().
  std::shared_ptr<DesktopPresenceService> service(
      new DesktopPresenceService(std::move(ref), std::move(context), std::move(copy)));
  // Set before initialize() starts: runInitialize checks isCurrent() after loading and would
  // otherwise leave without installing the handler.
  currentService() = service;
  service->initialize().onCompleteWith([](const FutureBase& done) {
    if (auto error = done.error()) logFailure("desktopPresence", "initialisation failed", error);
  });
  return service;
}

bool DesktopPresenceService::isCurrent() const { return currentService().lock().get() == this; }

Future<void> DesktopPresenceService::initialize() {
  // The task gets a shared_ptr to the service, so it can finish even if the provider drops its own
  // meanwhile. The stored future is never replaced, so a failed load also reaches each later
  // waiter.
  if (!ready_) ready_ = runInitialize(shared_from_this()).start();
  return *ready_;
}

Task<void> DesktopPresenceService::waitReady() { co_await initialize(); }

void DesktopPresenceService::dispose() {
  // When the texts change, the new service may already be current before the old one is disposed.
  // Removing the handler then would cut off the new service.
  if (!isCurrent()) return;
  currentService().reset();
  presence_->removeHandler();
}

Task<void> DesktopPresenceService::runInitialize(std::shared_ptr<DesktopPresenceService> self) {
  self->preferences_ = co_await loadDesktopPresencePreferences(self->store_);
  // A newer service took over while this one loaded: the channel is its.
  if (!self->isCurrent()) co_return;
  std::weak_ptr<DesktopPresenceService> weak = self;
  // The handler holds a weak pointer, since a strong one would form a cycle: service, channel,
  // handler, service. It is installed before the visibility question, so calls can be answered
  // while that reply is pending.
  self->presence_->setHandler([weak](engine::MethodCall call) { return handlePlatformCall(weak, std::move(call)); });
  bool visible = true;
  try {
    // An empty reply counts as visible, as do the two errors caught below; any other error makes
    // initialisation fail.
    visible = (co_await self->presence_->isWindowVisible()).value_or(true);
  } catch (const PlatformError&) {
    // An executable that cannot tell leaves the window counted as shown, so
    // animations keep running.
  } catch (const NotImplementedError&) {
  }
  desktopWindowVisible().setValue(visible);
}

Task<engine::Value> DesktopPresenceService::handlePlatformCall(std::weak_ptr<DesktopPresenceService> weak,
                                                               engine::MethodCall call) {
  // The locked pointer lives in the coroutine frame and keeps the service alive across the awaits
  // below, even if it is disposed while a dialog is open.
  auto self = weak.lock();
  if (!self) throw NotImplementedError("desktop presence is gone");
  const auto& method = call.method;
  if (method == "windowVisibilityChanged") {
    const auto* visible = call.arguments.getIf<bool>();
    if (!visible) throw ArgumentError("windowVisibilityChanged needs a boolean");
    desktopWindowVisible().setValue(*visible);
    co_return engine::Value();
  }
  if (method == "closeRequested") co_return engine::Value(co_await handleLinuxCloseRequest(self));
  if (method == "openSettings") {
    co_await self->ref_.read(shellNavProvider.notifier())->openProfile();
    co_return engine::Value();
  }
  if (method == "confirmQuit") co_return engine::Value(co_await self->confirmQuit());
  // Answered as an error rather than "not implemented", which would carry
  // no text for the executable's log.
  throw PlatformError("unimplemented", "Unknown desktop presence method: " + method);
}

Task<std::string> DesktopPresenceService::handleLinuxCloseRequest(std::shared_ptr<DesktopPresenceService> self) {
  // Before the load ends, preferences_ holds only its initial values, so a close arriving early
  // could be explained again although the user had acknowledged it.
  co_await self->waitReady();
  if (self->preferences_.closeExplained) co_return "hide";
  // The window stays until the explanation ends; each close before the user
  // acknowledged it gets its own explanation.
  spawn(explainLinuxClose(self), "desktopPresence close explanation");
  co_return "defer";
}

OverlayRequest DesktopPresenceService::dialog(std::string title, std::string description,
                                              const std::string& stayLabel) const {
  OverlayRequest request;
  request.asDialog = true;
  // The user has to pick one of the two actions; a click beside the dialog does not count as an
  // answer.
  request.barrierDismissible = false;
  request.title = std::move(title);
  request.description = std::move(description);
  request.actionsAlignment = ActionsAlignment::end;
  request.actions = {OverlayAction{copy_.quitCompletely, ActionStyle::destructive, quitAnswer},
                     OverlayAction{stayLabel, ActionStyle::primary, stayAnswer}};
  return request;
}

Task<void> DesktopPresenceService::explainLinuxClose(std::shared_ptr<DesktopPresenceService> self) {
  std::optional<std::string> answer;
  // Without a mounted context the answer stays empty: the window is hidden below, closeExplained
  // is not saved, and the next close tries to explain again.
  if (self->context_->mounted()) {
    auto request = self->dialog(self->copy_.closeTitle, self->copy_.closeDescription, self->copy_.closeKeepRunning);
    auto result = co_await self->context_->showOverlay(std::move(request));
    answer = result.value;
  }
  if (answer == quitAnswer) {
    co_await self->quit();
    co_return;
  }
  if (answer == stayAnswer) {
    DesktopPresenceChanges explained{.closeExplained = true};
    co_await self->savePreferences(explained);
  }
  co_await self->presence_->hideWindow();
}

Future<bool> DesktopPresenceService::confirmQuit() {
  auto self = shared_from_this();
  // The single constant key makes concurrent calls share one run and thus one dialog. The lambda's
  // copy of self keeps the service alive for it.
  return confirmations_.run({}, [self] { return runConfirmQuit(self); });
}

Task<bool> DesktopPresenceService::runConfirmQuit(std::shared_ptr<DesktopPresenceService> self) {
  co_await self->waitReady();
  auto remembered = self->preferences_.quitBehavior;
  if (remembered == QuitBehavior::quit) co_return true;
  if (remembered == QuitBehavior::stay) {
    co_await self->windowManager_->hide();
    co_return false;
  }
  // Ask in front of the user, not behind a hidden window.
  bool shown = co_await self->windowManager_->isVisible();
  if (!shown) co_await self->showMainWindow();
  // With nowhere to show the question, quitting goes ahead instead of being blocked.
  if (!self->context_->mounted()) co_return true;
  auto request = self->dialog(self->copy_.quitTitle, self->copy_.quitDescription, self->copy_.keepRunning);
  request.checkboxLabel = self->copy_.rememberChoice;
  auto result = co_await self->context_->showOverlay(std::move(request));
  // A dialog that ended without an answer cancels the quit, but unlike "stay" it leaves the window
  // shown and remembers nothing.
  if (!result.value) co_return false;
  if (result.checkboxTicked) {
    // With the box ticked, the answer "stay" is stored as QuitBehavior::stay, and the next quit
    // hides the window without asking.
    DesktopPresenceChanges remember{.quitBehavior = valueByName<QuitBehavior>(*result.value)};
    co_await self->savePreferences(remember);
  }
  if (*result.value == stayAnswer) {
    co_await self->windowManager_->hide();
    co_return false;
  }
  co_return true;
}

Task<void> DesktopPresenceService::savePreferences(DesktopPresenceChanges changes) {
  // The copy in memory changes before the write is awaited, so a close or quit handled meanwhile
  // already follows the new choice.
  preferences_ = preferences_.copyWith(changes);
  co_await saveDesktopPresencePreferences(store_, preferences_);
}

Task<void> DesktopPresenceService::showMainWindow() { co_await presence_->presentWindow(); }

Task<void> DesktopPresenceService::quit() { co_await presence_->quitApp(); }

Task<void> DesktopPresenceService::setKeepInMenuBar(bool keep) {
  // Held until the push and the refresh are done, whoever lets go meanwhile.
  auto self = shared_from_this();
  // Saving writes the whole preference set built from preferences_; before the load ends that
  // would overwrite the other stored choices with initial values.
  co_await waitReady();
  DesktopPresenceChanges change{.keepInMenuBar = keep};
  co_await savePreferences(change);
  co_await pushKeepInMenuBar(ref_, *presence_, keep);
}

Task<void> KeepInMenuBarController::setKeepInMenuBar(bool keep) {
  if (auto service = currentDesktopPresenceService()) {
    co_await service->setKeepInMenuBar(keep);
    co_return;
  }
  auto store = ref_.read(preferenceStoreProvider);
  auto messenger = ref_.read(appMessengerProvider);
  auto preferences = co_await loadDesktopPresencePreferences(store);
  DesktopPresenceChanges change{.keepInMenuBar = keep};
  co_await saveDesktopPresencePreferences(store, preferences.copyWith(change));
  // A local in the coroutine frame, so the channel lives until the push has been answered.
  DesktopPresenceChannel channel(*messenger);
  co_await pushKeepInMenuBar(ref_, channel, keep);
}

Task<void> LoginItemController::setEnabled(bool enabled) const {
  DesktopPresenceChannel channel(*messenger_);
  if (enabled) {
    co_await channel.registerLoginItem();
  } else {
    co_await channel.unregisterLoginItem();
  }
}

Task<void> relaunchDesktopApp(std::shared_ptr<engine::BinaryMessenger> messenger) {
  DesktopPresenceChannel channel(*messenger);
  co_await channel.relaunch();
}

const ProviderFamily<Provider<const std::monostate>, DesktopPresenceKey> desktopPresenceProvider(
    "desktopPresence",
    [](Ref ref, const DesktopPresenceKey& key) {
      auto service = DesktopPresenceService::create(ref, key.context, key.copy);
      // This callback holds the owning reference to the service; the provider's own value is empty
      // and only marks the member as alive.
      ref.onDispose([service] { service->dispose(); });
      return std::make_shared<const std::monostate>();
    },
    {.autoDispose = true, .retry = noRetryPolicy});
const FutureProvider<bool> keepInMenuBarProvider("keepInMenuBar", [](Ref ref) -> Task<bool> {
  // Reads the store, not the service, so a changed choice shows up only after pushKeepInMenuBar
  // invalidates this provider.
  auto preferences = co_await loadDesktopPresencePreferences(ref.watch(preferenceStoreProvider));
  co_return preferences.keepInMenuBar;
});
const Provider<KeepInMenuBarController> keepInMenuBarControllerProvider(
    "keepInMenuBarController", [](Ref ref) { return std::make_shared<KeepInMenuBarController>(ref); });
const Provider<const LoginItemController> loginItemControllerProvider(
    "loginItemController",
    [](Ref ref) { return std::make_shared<const LoginItemController>(ref.watch(appMessengerProvider)); });

}  // namespace vessa
