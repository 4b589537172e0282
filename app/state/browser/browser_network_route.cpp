/*
 * Runs a loopback proxy while at least one holder needs the route, and points the web view at it.
 * The first acquire() starts runArm(), which asks for support, starts the proxy and hands its port
 * and secret to the web view; the last release(), direct mode or disposal goes through tearDown().
 * Arming suspends twice, so holders_, disposed_ and the mode can change in between and are checked
 * again afterwards. Once running, the proxy calls back into openHostForward() for channels through
 * the current host, and its events feed the published status.
 */
#include "state/browser/browser_network_route.h"

#include <utility>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "services/browser/browser_network_proxy.h"
#include "services/browser/web_view_proxy_channel.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/connection/connection_manager.h"
#include "state/desktop_presence/desktop_presence.h"
#include "state/session_catalog/selected_project.h"
#include "state/settings/device_preferences.h"

namespace vessa {
namespace {

// Without an engine there is no web view to point anywhere.
class AbsentWebViewProxyChannel final : public WebViewProxyChannel {
 public:
  Task<bool> setProxy(int, std::string, std::string) override { co_return false; }
  Task<void> clearProxy() override { co_return; }
  // Answering false makes runArm() stop before it creates a proxy, so setProxy() is not reached
  // through it.
  Task<bool> isSupported() override { co_return false; }
};

}  // namespace

BrowserRouteStatus BrowserRouteStatus::copyWith(const Changes& changes) const {
  BrowserRouteStatus next = *this;
  if (changes.armed) next.armed = *changes.armed;
  if (changes.supported) next.supported = *changes.supported;
  if (changes.mode) next.mode = *changes.mode;
  if (changes.hostId) next.hostId = *changes.hostId;
  // Both sides are optionals here, so an empty one means "keep"; emptying them takes clearLast,
  // which is applied last and therefore wins.
  if (changes.lastHost) next.lastHost = changes.lastHost;
  if (changes.lastPath) next.lastPath = changes.lastPath;
  if (changes.viaHostCount) next.viaHostCount = *changes.viaHostCount;
  if (changes.clearLast) {
    next.lastHost.reset();
    next.lastPath.reset();
  }
  return next;
}

const Provider<WebViewProxyChannel> webViewProxyChannelProvider(
    "webViewProxyChannel", [](Ref ref) -> std::shared_ptr<WebViewProxyChannel> {
      std::shared_ptr<engine::BinaryMessenger> messenger;
      try {
        messenger = ref.read(appMessengerProvider);
      } catch (const std::exception& error) {
        logFailure("BrowserNetworkRoute", "no engine, so the web view keeps its own networking", error.what());
        return std::make_shared<AbsentWebViewProxyChannel>();
      }
      return std::make_shared<WebViewProxyChannel>(*messenger);
    });

BrowserNetworkRoute::BrowserNetworkRoute() = default;

BrowserNetworkRoute::~BrowserNetworkRoute() {
  // After tearDown() proxy_ is null, so this disposes only a proxy that is still held.
  if (proxy_) proxy_->dispose();
}

BrowserRouteStatus BrowserNetworkRoute::build() {
  const auto& ref = this->ref();
  channel_ = ref.read(webViewProxyChannelProvider);
  // The callbacks hold the notifier weakly, so a registered listener neither keeps it alive nor
  // touches it once it is gone.
  std::weak_ptr<BrowserNetworkRoute> weak = weak_from_this();
  ref.listen(devicePreferencesProvider.select([](const auto& prefs) { return prefs->browserHostRouteMode; }),
             std::function<void(const std::optional<BrowserRouteMode>&, const BrowserRouteMode&)>(
                 [weak](const auto&, const BrowserRouteMode& mode) {
                   if (auto self = weak.lock()) self->applyMode(mode);
                 }));
  ref.listen(selectedProjectHostIdProvider, [weak](const auto&, const auto&) {
    // While a host is pinned, currentHostId() returns the pin, so a new project selection leaves
    // hostId as it was.
    if (auto self = weak.lock(); self && !self->disposed_) self->change({.hostId = self->currentHostId()});
  });
  ref.onDispose([weak] {
    auto self = weak.lock();
    if (!self) return;
    // The status has no readers any more; only the proxy and the web view
    // are let go.
    self->disposed_ = true;
    self->tearDown();
  });
  // The answer arrives later through change(); until then the status says supported = false.
  spawn(probeSupport(weak, channel_), "BrowserNetworkRoute support probe");
  BrowserRouteStatus first;
  first.mode = preferredMode();
  first.hostId = currentHostId();
  return first;
}

std::string BrowserNetworkRoute::currentHostId() const {
  // The pin wins over the selected project; with neither, the result is empty, which
  // hostAvailable() reads as no host.
  if (!pinnedHostId_.empty()) return pinnedHostId_;
  const auto selected = ref().read(selectedProjectHostIdProvider);
  return selected && *selected ? **selected : std::string();
}

BrowserRouteMode BrowserNetworkRoute::preferredMode() const {
  return ref().read(devicePreferencesProvider)->browserHostRouteMode;
}

void BrowserNetworkRoute::change(const BrowserRouteStatus::Changes& changes) {
  if (disposed_) return;
  setState(state().copyWith(changes));
}

void BrowserNetworkRoute::acquire(const std::string& hostId) {
  // An empty id leaves an earlier pin in place: acquire("a") then acquire() keeps "a", while a
  // later acquire("b") replaces it for every holder.
  if (!hostId.empty()) pinnedHostId_ = hostId;
  ++holders_;
  change({.hostId = currentHostId()});
  if (holders_ == 1) arm();
}

void BrowserNetworkRoute::release() {
  // A surplus release is ignored. A count of -1 would make the next acquire() reach 0 instead of
  // 1, and arm() would not run.
  if (holders_ == 0) return;
  if (--holders_ > 0) return;
  // Dropped before the status is published, so hostId falls back to the selected project's host.
  // If arming is still under way, tearDown() finds no proxy and runArm() cleans up when it sees
  // holders_ at 0.
  pinnedHostId_.clear();
  tearDown();
  change({.hostId = currentHostId()});
}

Future<void> BrowserNetworkRoute::setMode(BrowserRouteMode mode) {
  return ref().read(devicePreferencesProvider.notifier())->setBrowserHostRouteMode(mode);
}

void BrowserNetworkRoute::resetLearnedRoutes() {
  if (proxy_) proxy_->resetLearnedRoutes();
  change({.viaHostCount = 0});
}

std::optional<int> BrowserNetworkRoute::proxyPort() const { return proxy_ ? proxy_->port() : std::nullopt; }

void BrowserNetworkRoute::applyMode(BrowserRouteMode mode) {
  if (disposed_) return;
  // The mode must be in the state first, because arm() and the resumed runArm() read it from
  // there.
  change({.mode = mode, .viaHostCount = 0, .clearLast = true});
  if (mode == BrowserRouteMode::direct) {
    tearDown();
  } else if (!proxy_) {
    // During arming this call does nothing, since arm() returns on arming_; runArm() picks up the
    // new mode at its end.
    if (holders_ > 0) arm();
  } else if (proxy_->mode() != mode) {
    proxy_->setMode(mode);
  }
}

void BrowserNetworkRoute::arm() {
  if (proxy_ || arming_ || disposed_ || state().mode == BrowserRouteMode::direct) return;
  // Raised before the task is spawned, so a second call cannot start a second proxy while proxy_
  // is still null.
  arming_ = true;
  spawn(runArm(shared_from_this()), "BrowserNetworkRoute arm");
}

// Holds the notifier strongly, so it outlives the awaits. The callbacks given to the proxy hold it
// weakly, because the notifier will own that proxy and a strong reference would form a cycle.
Task<void> BrowserNetworkRoute::runArm(std::shared_ptr<BrowserNetworkRoute> self) {
  auto channel = self->channel_;
  const bool supported = co_await channel->isSupported();
  if (self->disposed_) co_return;
  if (!supported) {
    self->arming_ = false;
    self->change({.armed = false, .supported = false});
    co_return;
  }
  self->change({.supported = true});
  std::weak_ptr<BrowserNetworkRoute> weak = self;
  auto proxy = std::make_unique<BrowserNetworkProxy>(
      BrowserNetworkProxy::newSecret(),
      [weak] {
        auto route = weak.lock();
        return route && !route->disposed_ && !route->currentHostId().empty();
      },
      [weak](std::string host, int port) { return openHostForward(weak, std::move(host), port); });
  proxy->setMode(self->preferredMode());
  const auto port = proxy->start();
  // No port means the proxy did not start; armed becomes false, but supported stays true because
  // the platform did answer yes.
  if (!port) {
    proxy->dispose();
    self->arming_ = false;
    self->change({.armed = false});
    co_return;
  }
  // Released during the support check. The web view has not been given this port yet, so there is
  // nothing to clear there.
  if (self->holders_ == 0) {
    proxy->dispose();
    self->arming_ = false;
    co_return;
  }
  const bool accepted =
      co_await channel->setProxy(*port, std::string(BrowserNetworkProxy::proxyUsername), proxy->secret());
  self->arming_ = false;
  // Released or disposed while the web view answered: nothing may keep the
  // proxy, and the web view must not keep pointing at it.
  if (self->disposed_ || self->holders_ == 0 || self->state().mode == BrowserRouteMode::direct) {
    if (accepted) spawn(clearWebViewProxy(channel), "BrowserNetworkRoute clearProxy");
    proxy->dispose();
    co_return;
  }
  if (!accepted) {
    proxy->dispose();
    self->change({.armed = false, .supported = false});
    co_return;
  }
  // Subscribed only once the proxy is certain to be kept, so the early exits above have no
  // subscription to cancel.
  self->routeEvents_ = proxy->events().listen([weak](const BrowserRouteEvent& event) {
    if (auto route = weak.lock()) route->onRouteEvent(event);
  });
  self->proxy_ = std::move(proxy);
  // The mode may have changed while setProxy() was pending, when applyMode() had no proxy_ to
  // update.
  if (self->proxy_->mode() != self->state().mode) self->proxy_->setMode(self->state().mode);
  self->change({.armed = true, .supported = true, .hostId = self->currentHostId()});
}

void BrowserNetworkRoute::onRouteEvent(const BrowserRouteEvent& event) {
  if (!proxy_) return;
  change({.lastHost = event.host,
          .lastPath = event.path,
          .viaHostCount = static_cast<int>(proxy_->viaHostHosts().size())});
}

void BrowserNetworkRoute::tearDown() {
  routeEvents_.cancel();
  // Moving it out empties proxy_ first, so a repeated call returns at the check below and later
  // events are dropped by onRouteEvent().
  auto proxy = std::move(proxy_);
  if (!proxy) return;
  spawn(clearWebViewProxy(channel_), "BrowserNetworkRoute clearProxy");
  proxy->dispose();
  change({.armed = false, .viaHostCount = 0, .clearLast = true});
}

// Takes the channel separately and the notifier weakly, so a pending probe does not keep the
// notifier alive.
Task<void> BrowserNetworkRoute::probeSupport(std::weak_ptr<BrowserNetworkRoute> weak,
                                             std::shared_ptr<WebViewProxyChannel> channel) {
  const bool supported = co_await channel->isSupported();
  auto self = weak.lock();
  if (self) self->change({.supported = supported});
}

Task<void> BrowserNetworkRoute::clearWebViewProxy(std::shared_ptr<WebViewProxyChannel> channel) {
  co_await channel->clearProxy();
}

Task<std::shared_ptr<ForwardChannel>> BrowserNetworkRoute::openHostForward(std::weak_ptr<BrowserNetworkRoute> weak,
                                                                          std::string host, int port) {
  std::shared_ptr<ConnectionManager> manager;
  std::string hostId;
  // Host id and manager are taken up front and the notifier is let go before the awaits. A forward
  // being opened therefore stays with the host it began with, even if the selection changes.
  if (auto self = weak.lock(); self && !self->disposed_) {
    hostId = self->currentHostId();
    if (!hostId.empty()) manager = self->ref().read(connectionManagerProvider);
  }
  if (!manager) co_return nullptr;
  std::shared_ptr<ForwardChannel> channel;
  std::exception_ptr failure;
  try {
    auto connection = co_await manager->get(hostId);
    auto handle = co_await connection->readyHandle();
    // A missing handle leaves the channel null, the same result the caller gets for no host or for
    // a caught failure.
    if (handle) channel = co_await handle->forward(host, port);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) logLine("BrowserNetworkRoute.openHostForward: " + describeError(failure));
  co_return channel;
}

const NotifierProvider<BrowserNetworkRoute> browserNetworkRouteProvider("browserNetworkRoute");

}  // namespace vessa
