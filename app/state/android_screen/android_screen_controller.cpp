#include "state/android_screen/android_screen_controller.h"

#include <exception>
#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "services/routes/webrtc_p3_signal_bus.h"
#include "services/routes/webrtc_peer_session.h"
#include "state/auth/auth_providers.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/hosts_provider.h"
#include "state/routes/device_route_presence.h"
#include "state/routes/peer_routes.h"

namespace vessa {
namespace {

Task<void> endSession(std::shared_ptr<AndroidScreenSession> session) {
  if (!session) co_return;
  auto closing = session->close();
  co_await closing;
  session->dispose();
}

Task<std::string> settledId(Future<std::string> id) { co_return co_await id; }

}  // namespace

std::shared_ptr<AndroidScreenController> AndroidScreenController::create(std::shared_ptr<WebRtcP3SignalBus> bus,
                                                                         AndroidScreenAccount account,
                                                                         AndroidScreenPlatform platform) {
  std::shared_ptr<AndroidScreenController> controller(
      new AndroidScreenController(std::move(bus), std::move(account), std::move(platform)));
  const std::weak_ptr<AndroidScreenController> weak = controller;
  controller->subscription_ = controller->bus_->signals().listen([weak](const WebRtcP3Signal& signal) {
    if (const auto alive = weak.lock()) spawn(receive(alive, signal), "android screen signal");
  });
  return controller;
}

AndroidScreenController::AndroidScreenController(std::shared_ptr<WebRtcP3SignalBus> bus, AndroidScreenAccount account,
                                                 AndroidScreenPlatform platform)
    : bus_(std::move(bus)), account_(std::move(account)), platform_(std::move(platform)) {}

AndroidScreenController::~AndroidScreenController() = default;

Task<void> AndroidScreenController::receive(std::shared_ptr<AndroidScreenController> self, WebRtcP3Signal signal) {
  if (self->disposed_ || !self->account_.signedIn() || signal.endpointEpoch != kAndroidScreenEpoch) co_return;
  auto reading = self->account_.installationId();
  const std::string own = co_await std::move(reading);
  if (self->disposed_ || signal.toInstallationId != own || signal.fromInstallationId == own) co_return;
  const auto requester = self->device(signal.fromInstallationId);
  if (!requester) co_return;
  if (self->session_ && self->session_->matches(signal)) {
    self->session_->handleSignal(signal);
    co_return;
  }
  auto& pending = self->pending_;
  if (pending && pending->offer.sessionId == signal.sessionId &&
      pending->offer.fromInstallationId == signal.fromInstallationId) {
    if (signal.kind == WebRtcP3SignalKind::close) {
      auto rejecting = self->reject(false);
      co_await std::move(rejecting);
    } else if (signal.kind == WebRtcP3SignalKind::ice && pending->candidates.size() < kAndroidScreenCandidateLimit) {
      pending->candidates.push_back(std::move(signal));
    }
    co_return;
  }
  // Turning an offer into a request is this platform's to do, and only a
  // device that shares its screen does it.
  if (signal.kind != WebRtcP3SignalKind::offer) co_return;
  if (!self->platform_.openMedia) {
    logLine("android screen: offer " + webRtcShortId(signal.sessionId) + " from " +
            webRtcShortId(signal.fromInstallationId) + " not shared: this device does not share its screen");
    co_return;
  }
  if (pending || (self->session_ && !self->session_->isClosed())) {
    // One request and one session at a time: the newcomer need not wait.
    auto declining = self->decline(std::move(signal));
    co_await std::move(declining);
    co_return;
  }
  pending = AndroidScreenRequest{std::move(signal), requester->name, {}};
  const std::weak_ptr<AndroidScreenController> weak = self;
  self->requestTimer_ = Timer::oneShot(self->platform_.requestLimit, [weak] {
    if (const auto alive = weak.lock()) spawn(alive->reject(true), "android screen request expiry");
  });
  self->notify();
}

Task<void> AndroidScreenController::accept() {
  const auto self = shared_from_this();
  if (disposed_ || !pending_ || !platform_.openMedia) co_return;
  AndroidScreenRequest request = *std::exchange(pending_, std::nullopt);
  requestTimer_.cancel();
  // An ended session of an earlier request goes while the new one starts.
  Future<void> ending = endSession(std::exchange(session_, nullptr)).start();
  sessionListener_.remove();
  const WebRtcP3Signal& offer = request.offer;
  auto session = AndroidScreenSession::create(bus_, offer.toInstallationId, offer.fromInstallationId, offer.sessionId);
  session_ = session;
  const std::weak_ptr<AndroidScreenController> weak = self;
  // A view watching the controller also sees the session's phase and input change.
  sessionListener_ = session->addListener([weak] {
    if (const auto alive = weak.lock()) alive->notify();
  });
  notify();
  auto starting = session->start(std::move(request), platform_.openMedia);
  co_await std::move(starting);
  co_await ending;
}

Task<void> AndroidScreenController::reject(bool sendSignal) {
  const auto self = shared_from_this();
  auto request = std::exchange(pending_, std::nullopt);
  requestTimer_.cancel();
  notify();
  if (!request || !sendSignal) co_return;
  auto declining = decline(std::move(request->offer));
  co_await std::move(declining);
}

Task<void> AndroidScreenController::decline(WebRtcP3Signal offer) {
  try {
    WebRtcP3Signal closing{WebRtcP3SignalKind::close, offer.sessionId, offer.toInstallationId, offer.fromInstallationId,
                           kAndroidScreenEpoch};
    auto sending = bus_->send(std::move(closing));
    co_await std::move(sending);
  } catch (...) {
    logLine("android screen: decline not sent: " + errorMessage(std::current_exception()));
  }
}

void AndroidScreenController::checkAuthorization() {
  std::optional<std::string> peer;
  if (session_) {
    peer = session_->remoteInstallationId();
  } else if (pending_) {
    peer = pending_->offer.fromInstallationId;
  }
  if (!peer) return;
  if (account_.signedIn() && device(*peer)) return;
  spawn(disconnect(), "android screen disconnect");
}

Task<void> AndroidScreenController::disconnect() {
  const auto self = shared_from_this();
  auto rejecting = reject(true);
  co_await std::move(rejecting);
  auto closing = closeSession();
  co_await std::move(closing);
  notify();
}

Task<void> AndroidScreenController::closeSession() {
  auto session = std::exchange(session_, nullptr);
  sessionListener_.remove();
  auto ending = endSession(std::move(session));
  co_await std::move(ending);
}

void AndroidScreenController::dispose() {
  if (disposed_) return;
  disposed_ = true;
  requestTimer_.cancel();
  subscription_ = {};
  sessionListener_.remove();
  spawn(endSession(std::exchange(session_, nullptr)), "android screen session end");
}

std::optional<AccountHost> AndroidScreenController::device(const std::string& installationId) const {
  for (const auto& host : account_.devices()) {
    if (host.id == installationId) return host;
  }
  return std::nullopt;
}

void AndroidScreenController::notify() {
  if (!disposed_) notifyListeners();
}

const Provider<const AndroidScreenPlatform> androidScreenPlatformProvider("androidScreenPlatform", [](Ref) {
  return std::make_shared<const AndroidScreenPlatform>();
});

const Provider<AndroidScreenController> androidScreenControllerProvider("androidScreenController", [](Ref ref) {
  const std::optional<std::string> userId = ref.watch(authUserProvider.select(signedInUserIdOf));
  // Only its identity counts: a new presence service means a new channel.
  (void)ref.watch(deviceRoutePresenceProvider);
  auto bus = ref.watch(webRtcP3SignalBusProvider);
  AndroidScreenAccount account;
  account.installationId = [ref] { return settledId(ref.read(installationIdProvider.future())); };
  account.devices = [ref]() -> std::vector<AccountHost> {
    if (!ref.mounted()) return {};
    const auto hosts = ref.read(accountHostsProvider);
    const auto* list = hosts.valueOrNull();
    return list ? *list : std::vector<AccountHost>{};
  };
  account.signedIn = [signedIn = userId.has_value()] { return signedIn; };
  auto controller =
      AndroidScreenController::create(std::move(bus), std::move(account), *ref.read(androidScreenPlatformProvider));
  const std::weak_ptr<AndroidScreenController> weak = controller;
  ref.listen(accountHostsProvider, [weak](const auto&, const auto& next) {
    const auto alive = weak.lock();
    if (alive && next.hasValue()) alive->checkAuthorization();
  });
  ref.onDispose([weak] {
    if (const auto alive = weak.lock()) alive->dispose();
  });
  return controller;
});

}  // namespace vessa
