/*
 * Drives the display window through its states: domain functions compute the next state, and apply
 * stores it, drops the connection once closed and notifies the view. The openForVirtual,
 * openForDisplay and openForApp calls first save the host's source preference, then open its
 * window or start the deferred one. Opening joins the connection, the stored window and, for quick
 * access, a local verification. Since the window can go away during any wait, coroutines hold a
 * weak reference and check it before touching members again.
 */
#include "state/display_window/display_window.h"

#include <algorithm>
#include <utility>

#include "core/base/log.h"
#include "state/app_core/core_providers.h"
#include "state/connection/connection_manager.h"
#include "state/settings/device_preferences.h"
#include "state/virtual_display/display_source.h"

namespace vessa {
namespace {

// The stored window as the database holds it now: the record the frame
// reads may not have caught up with the last write yet.
Task<std::optional<DisplayWindowPrefs>> storedDisplayWindow(std::shared_ptr<AppDatabase> database) {
  auto row = co_await database->devicePreferencesRow();
  if (!row) co_return std::nullopt;
  co_return DisplayWindowPrefs::decode(row->displayWindowJson);
}

// Waits for the host's first preference, so that callers change only some fields of it and write
// the rest back as it was.
Task<VdSourcePreference> storedSource(ProviderContainer& container, std::string hostId) {
  auto provider = virtualDisplayPreferenceProvider(hostId);
  // Listened to, the stream stays up until its first row arrives.
  auto keep = container.listen(provider, [](const auto&, const auto&) {});
  co_return co_await container.read(provider.future());
}

}  // namespace

DisplayWindow::DisplayWindow(DisplayWindowDeps deps) : deps_(std::move(deps)) {}

DisplayWindow::~DisplayWindow() = default;

// An equal state causes no redraw. The callback comes last, so it already sees the new state and,
// after closing, no connection.
void DisplayWindow::apply(DisplayWindowState next) {
  if (next == state_) return;
  state_ = std::move(next);
  if (!state_.open()) connection_.reset();
  if (deps_.changed) deps_.changed();
}

// Storing comes after applying because persist reads the current state.
void DisplayWindow::apply(const DisplayWindowStep& step) {
  apply(step.state);
  if (step.persist) persist();
}

void DisplayWindow::signalWake(const std::string& hostId) {
  deps_.container.read(displayWakeIntentProvider(hostId).notifier())->signal();
}

Task<void> DisplayWindow::openForHost(std::string hostId, bool deferStart) {
  const WeakRef<DisplayWindow> weak = weak_.weakRef();
  auto& container = deps_.container;
  // Started before the connection is requested, so the database read and the connecting overlap;
  // both are awaited in the same try block, and a failure of either leaves the window as it was.
  auto stored = storedDisplayWindow(container.read(databaseProvider)).start();
  std::shared_ptr<HostConnection> connection;
  try {
    connection = co_await container.read(connectionManagerProvider)->get(hostId);
    co_await stored;
  } catch (...) {
    logFailure("display", "open the display window of " + hostId, std::current_exception());
    co_return;
  }
  if (!weak) co_return;
  auto prefs = stored.value();
  // A deferred opening skips the question here, because ensureStarted asks it when the session is
  // really to start.
  if (!deferStart && prefs && prefs->quickAccessEnabled) {
    const bool verified = co_await confirmStartDeferred();
    if (!verified || !weak) co_return;
  }
  // Set before apply, whose callback may already ask for the connection.
  connection_ = std::move(connection);
  apply(openedDisplayWindow(state_, prefs, std::move(hostId), deferStart));
  persist();
}

Task<void> DisplayWindow::showCurrent(std::string hostId) {
  signalWake(hostId);
  // While closed there is no host id, and an empty optional equals no string, so this branch is
  // taken only for the host already shown.
  if (state_.hostId == hostId) {
    co_await ensureStarted();
    co_return;
  }
  if (state_.open()) close();
  co_await openForHost(std::move(hostId));
}

// Like showCurrent but without the wake signal, which the callers have already sent before their
// first wait.
Task<void> DisplayWindow::chooseSource(std::string hostId) {
  if (state_.hostId == hostId) {
    co_await ensureStarted();
    co_return;
  }
  if (state_.open()) close();
  co_await openForHost(std::move(hostId));
}

Task<void> DisplayWindow::openForVirtual(std::string hostId, std::optional<VdVirtualAspect> aspect) {
  const WeakRef<DisplayWindow> weak = weak_.weakRef();
  signalWake(hostId);
  auto source = co_await storedSource(deps_.container, hostId);
  // Only the source fields change; without an aspect the stored one stays. The preference is
  // written before the window opens, so that the opening finds the new source.
  source.mode = "virtual";
  source.bundleId.reset();
  if (aspect) source.virtualAspect = *aspect;
  co_await setVirtualDisplayPreference(deps_.container, hostId, std::move(source));
  if (!weak) co_return;
  co_await chooseSource(std::move(hostId));
}

Task<void> DisplayWindow::openForDisplay(std::string hostId, std::int64_t displayId) {
  co_await openForDisplay(std::move(hostId), std::optional<std::int64_t>(displayId));
}

Task<void> DisplayWindow::openForDisplay(std::string hostId, std::optional<std::int64_t> displayId) {
  const WeakRef<DisplayWindow> weak = weak_.weakRef();
  signalWake(hostId);
  auto source = co_await storedSource(deps_.container, hostId);
  source.mode = "mirror";
  // None is stored as well, replacing an earlier display id.
  source.displayId = displayId;
  source.bundleId.reset();
  co_await setVirtualDisplayPreference(deps_.container, hostId, std::move(source));
  if (!weak) co_return;
  co_await chooseSource(std::move(hostId));
}

Task<void> DisplayWindow::openForApp(std::string hostId, std::string bundleId, std::optional<std::int64_t> windowId) {
  const WeakRef<DisplayWindow> weak = weak_.weakRef();
  signalWake(hostId);
  // Set before the first wait, so the requested window is known by the time the source switches to
  // the app.
  deps_.container.read(requestedDisplayWindowProvider(hostId).notifier())->set(windowId);
  auto source = co_await storedSource(deps_.container, hostId);
  source.mode = "app";
  source.bundleId = std::move(bundleId);
  co_await setVirtualDisplayPreference(deps_.container, hostId, std::move(source));
  if (!weak) co_return;
  co_await chooseSource(std::move(hostId));
}

// Persisting comes first, while the state still describes the open window; the closed state
// replaces it afterwards.
void DisplayWindow::close() {
  persist(true);
  apply(closedDisplayWindow(state_));
}

Task<void> DisplayWindow::ensureStarted() {
  if (!state_.startDeferred) co_return;
  const WeakRef<DisplayWindow> weak = weak_.weakRef();
  if (state_.quickAccess) {
    const bool verified = co_await confirmStartDeferred();
    if (!verified) co_return;
  }
  // The window may have been closed while the user was being verified. The state is copied only
  // after this check, so changes made during the wait are kept.
  if (!weak || !state_.open()) co_return;
  auto next = state_;
  next.startDeferred = false;
  apply(std::move(next));
}

// Without a verifier, or when it throws, the answer is false. The failure callback is reached only
// while the window still exists, as it lives in the window's dependencies.
Task<bool> DisplayWindow::confirmStartDeferred() {
  const WeakRef<DisplayWindow> weak = weak_.weakRef();
  bool verified = false;
  if (deps_.authenticateLocal) {
    try {
      verified = co_await deps_.authenticateLocal();
    } catch (...) {
      logFailure("display", "verify the user", std::current_exception());
    }
  }
  if (!verified && weak && deps_.verificationFailed) deps_.verificationFailed();
  co_return verified;
}

Task<void> DisplayWindow::maybeRestore(std::vector<HostConfig> hosts) {
  if (state_.restoreAttempted || state_.open()) co_return;
  const WeakRef<DisplayWindow> weak = weak_.weakRef();
  // Set before the first wait, so a second call during the database read returns at once. It is
  // written directly, without apply, and so triggers no redraw.
  state_.restoreAttempted = true;
  auto stored = co_await storedDisplayWindow(deps_.container.read(databaseProvider));
  if (!weak || !stored || !stored->openHostId) co_return;
  const auto& hostId = *stored->openHostId;
  const bool listed =
      std::any_of(hosts.begin(), hosts.end(), [&](const HostConfig& host) { return host.id == hostId; });
  if (!listed) {
    DisplayWindowChanges forget;
    forget.clearOpenHostId = true;
    co_await deps_.container.read(devicePreferencesProvider.notifier())->setDisplayWindow(stored->copyWith(forget));
    co_return;
  }
  // Checked again because the user may have opened a window during the read, and that one takes
  // precedence.
  if (state_.open()) co_return;
  co_await openForHost(hostId, true);
}

Task<void> DisplayWindow::reopenLast() {
  if (state_.open()) {
    signalWake(*state_.hostId);
    co_await ensureStarted();
    co_return;
  }
  const WeakRef<DisplayWindow> weak = weak_.weakRef();
  auto stored = co_await storedDisplayWindow(deps_.container.read(databaseProvider));
  if (!weak || !stored || !stored->openHostId) co_return;
  signalWake(*stored->openHostId);
  // Not deferred, unlike the restore at start, so a stored quick-access window asks for
  // verification right away.
  co_await openForHost(*stored->openHostId);
}

// What the domain function returns picks the overload of apply: a plain state is only shown, while
// a step can also ask to be stored.
void DisplayWindow::toggleFullScreen() { apply(toggleDisplayFullScreen(state_)); }
void DisplayWindow::toggleTheatre() { apply(toggleDisplayTheatre(state_)); }
void DisplayWindow::toggleTwoFingerMode() { apply(toggleDisplayTwoFingerMode(state_)); }
void DisplayWindow::toggleQuickAccess() { apply(toggleDisplayQuickAccess(state_)); }
void DisplayWindow::toggleCoverScreen() { apply(toggleDisplayCoverScreen(state_)); }
void DisplayWindow::forceCoverScreenOff() { apply(forceDisplayCoverScreenOff(state_)); }
void DisplayWindow::remoteStatesSynced(bool quickAccess, bool coverScreen) {
  apply(displayRemoteStatesSynced(state_, quickAccess, coverScreen));
}
void DisplayWindow::aspectReported(double aspect) { apply(displayAspectReported(state_, aspect)); }
void DisplayWindow::keyboardVisibility(bool visible) { apply(displayKeyboardVisibility(state_, visible)); }

void DisplayWindow::controlsAlignmentChanged(DisplayControlsAlignment alignment) {
  auto next = state_;
  // Both axes are kept within -1 to 1: a drag to x 1.4 and y -0.2 gives 1.0 and -0.2.
  next.controlsAlignment = {std::clamp(alignment.x, -1.0, 1.0), std::clamp(alignment.y, -1.0, 1.0)};
  apply(std::move(next));
}

void DisplayWindow::persist(bool closing) {
  auto& container = deps_.container;
  const auto prefs = displayWindowPrefsOf(state_, container.read(devicePreferencesProvider)->displayWindow, closing);
  auto written = container.read(devicePreferencesProvider.notifier())->setDisplayWindow(prefs);
  // The write is not awaited, and a failure is only logged. The callback captures nothing, so it
  // may run after the window is gone.
  written.onCompleteWith([](const Future<void>& done) {
    if (done.hasError()) logFailure("display", "store the display window", done.error());
  });
}

void DisplayWindow::move(const DisplayArea& area, double dx, double dy) {
  if (!state_.open() || state_.fullScreen) return;
  apply(moveDisplayWindow(state_, area, dx, dy));
}

void DisplayWindow::endMove(const DisplayArea& area) {
  // Ignored unless a move is under way. A move that dismisses the window ends in close, which does
  // its own storing, so the settling step and persist below are skipped.
  if (!state_.open() || !state_.dragging) return;
  if (displayMoveDismisses(state_, area)) {
    close();
    return;
  }
  apply(endDisplayMove(state_, area));
  persist();
}

void DisplayWindow::resize(const DisplayArea& area, DisplayCorner corner, double dx, double dy) {
  if (!state_.open() || state_.fullScreen) return;
  apply(resizeDisplayWindow(state_, area, corner, dx, dy));
}

// The single resize steps only change the state; the result is stored once, when the gesture ends.
void DisplayWindow::endResize() {
  if (state_.open()) persist();
}

}  // namespace vessa
