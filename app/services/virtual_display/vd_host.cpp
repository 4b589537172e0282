#include "services/virtual_display/vd_host.h"

#include <gio/gio.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/io/loopback_listener.h"
#include "engine/method_channel.h"
#include "platform/method_channel_task.h"
#include "platform/socket_peer_uid.h"

namespace vessa {
namespace {

constexpr char kArea[] = "display host";
constexpr char kControlChannel[] = "vessa.vd/control";

// A plugin that lacks the method (Linux has no privacy cover or keep-awake)
// is the usual answer, not a fault; anything else is logged and dropped,
// since the setting stays stored and the next change tries again.
Task<void> callPluginIgnoringFailure(std::shared_ptr<engine::MethodChannel> channel, std::string method,
                                     engine::Value arguments) {
  try {
    co_await invokeMethod(*channel, method, std::move(arguments));
  } catch (const NotImplementedError&) {
    // Expected on this platform; nothing to report.
  } catch (...) {
    logFailure(kArea, method, std::current_exception());
  }
}

engine::Value enabledArguments(bool enabled) { return engine::ValueMap{{"enabled", enabled}}; }

bool flagOf(const engine::ValueMap* map, std::string_view key) {
  if (!map) return false;
  const auto* flag = (*map)[key].getIf<bool>();
  return flag && *flag;
}

void closeConnection(GSocketConnection* connection) {
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
}

}  // namespace

std::shared_ptr<VdHost> VdHost::create(engine::BinaryMessenger& messenger, Clock& clock, VdHostSettings settings,
                                       VdHostOptions options) {
  return std::shared_ptr<VdHost>(new VdHost(messenger, clock, std::move(settings), options));
}

VdHost::VdHost(engine::BinaryMessenger& messenger, Clock& clock, VdHostSettings settings, VdHostOptions options)
    : messenger_(messenger),
      clock_(clock),
      settings_(std::move(settings)),
      options_(options),
      control_(std::make_shared<engine::MethodChannel>(messenger, kControlChannel)) {}

VdHost::~VdHost() {
  dispose();
  cancelTimer(parkTimer_);
}

Future<void> VdHost::start() {
  if (disposed_) return Future<void>::fromValue();
  std::weak_ptr<VdHost> weak = weak_from_this();
  setMethodCallHandler(*control_,
                       [weak](engine::MethodCall call) { return handleNativeCall(weak, std::move(call)); });
  if (server_) return Future<void>::fromValue();
  GObjectPtr<GSocketService> service(g_socket_service_new());
  g_socket_service_stop(service.get());
  GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), static_cast<guint16>(options_.port)));
  GSocketAddress* bound = nullptr;
  if (g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr) == FALSE) {
    // Most often another program holds the port; it may let go of it.
    scheduleBindRetry();
    return Future<void>::fromValue();
  }
  GObjectPtr<GSocketAddress> boundOwner(bound);
  cancelTimer(bindRetryTimer_);
  boundPort_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  server_ = std::move(service);
  incomingHandler_ = g_signal_connect(server_.get(), "incoming", G_CALLBACK(&VdHost::onIncoming), this);
  g_socket_service_start(server_.get());
  return Future<void>::fromValue();
}

void VdHost::scheduleBindRetry() {
  cancelTimer(bindRetryTimer_);
  std::weak_ptr<VdHost> weak = weak_from_this();
  bindRetryTimer_ = clock_.startTimer(options_.bindRetry, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->bindRetryTimer_.reset();
    (void)self->start();
  });
}

void VdHost::cancelTimer(std::optional<TimerId>& timer) {
  if (timer) clock_.cancelTimer(*std::exchange(timer, std::nullopt));
}

int VdHost::onIncoming(GSocketService*, GSocketConnection* connection, void*, void* self) {
  static_cast<VdHost*>(self)->accept(connection);
  return TRUE;
}

void VdHost::accept(GSocketConnection* connection) {
  // The port is open to every local user; only this user's own processes
  // (an SSH forward's sshd session, this program's viewer) may watch, drive
  // or evict the viewer.
  const int fd = g_socket_get_fd(g_socket_connection_get_socket(connection));
  const auto owner = loopbackPeerUid(fd);
  if (!owner || *owner != ::geteuid()) {
    logFields(kArea, {{"refused", "a connection of another user"},
                      {"uid", owner ? std::to_string(*owner) : std::string("unknown")}});
    closeConnection(connection);
    return;
  }
  GObjectPtr<GSocketConnection> held(G_SOCKET_CONNECTION(g_object_ref(connection)));
  acceptChain_ = serve(weak_from_this(), acceptChain_, std::move(held)).start();
}

Task<void> VdHost::serve(std::weak_ptr<VdHost> weak, Future<void> before, GObjectPtr<GSocketConnection> connection) {
  co_await before.settled();
  std::shared_ptr<VdSession> replaced;
  if (auto self = weak.lock()) replaced = std::exchange(self->current_, nullptr);
  // The old viewer hears "busy" and its capture stops before the new
  // session may create one.
  if (replaced) co_await replaced->close(true).settled();
  replaced.reset();
  auto self = weak.lock();
  if (!self || self->disposed_) {
    closeConnection(connection.get());
    co_return;
  }
  self->current_ = VdSession::start(connection.get(), self->sessionCallbacks(),
                                    VdSessionEnvironment{self->messenger_, self->clock_});
}

VdSessionCallbacks VdHost::sessionCallbacks() {
  std::weak_ptr<VdHost> weak = weak_from_this();
  VdSessionCallbacks callbacks;
  callbacks.readState = settings_.readState;
  callbacks.setCoverScreen = settings_.setCoverScreen;
  callbacks.setQuickAccess = settings_.setQuickAccess;
  callbacks.permissionRequired = [] {};
  callbacks.activateVirtualDisplay = [weak] {
    if (auto self = weak.lock()) self->activateVirtualDisplay();
  };
  callbacks.parkVirtualDisplay = [weak] {
    if (auto self = weak.lock()) self->parkVirtualDisplay();
  };
  callbacks.closed = [weak](VdSession& session) {
    if (auto self = weak.lock()) self->sessionClosed(session);
  };
  return callbacks;
}

void VdHost::sessionClosed(VdSession& session) {
  if (current_.get() != &session) return;
  // The session reports from inside its own close; it must not be
  // destroyed under it, so the last reference goes after this event.
  EventLoop::current().postMicrotask([ended = std::move(current_)] {});
  current_.reset();
}

void VdHost::parkVirtualDisplay() {
  cancelTimer(parkTimer_);
  if (disposed_) {
    destroyVirtualDisplay();
    return;
  }
  std::weak_ptr<VdHost> weak = weak_from_this();
  parkTimer_ = clock_.startTimer(options_.parkGrace, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->parkTimer_.reset();
    self->destroyVirtualDisplay();
  });
}

// The plugin reuses the parked display when the new capture's size matches.
void VdHost::activateVirtualDisplay() { cancelTimer(parkTimer_); }

void VdHost::destroyVirtualDisplay() {
  cancelTimer(parkTimer_);
  spawn(callPluginIgnoringFailure(control_, "destroyVirtual", {}), "destroy the virtual display");
}

Task<void> VdHost::applyCoverScreen(bool enabled) {
  return callPluginIgnoringFailure(control_, "setPrivacyCover", enabledArguments(enabled));
}

Task<void> VdHost::applyQuickAccess(bool enabled) {
  return callPluginIgnoringFailure(control_, "setKeepAwake", enabledArguments(enabled));
}

void VdHost::pushStateSync() {
  if (current_) current_->sendStateSync();
}

Task<engine::Value> VdHost::handleNativeCall(std::weak_ptr<VdHost> weak, engine::MethodCall call) {
  {
    auto self = weak.lock();
    if (!self || self->disposed_) co_return engine::Value();
    if (call.method == "textFocus") {
      const auto* focus = call.arguments.getIf<engine::ValueMap>();
      if (self->current_) {
        self->current_->sendTextFocus(flagOf(focus, "active"), flagOf(focus, "multiline"), flagOf(focus, "secure"));
      }
      co_return engine::Value();
    }
    if (call.method != "localTakeover") co_return engine::Value();
  }
  // The user at the host took the screen back: the cover must not stay up.
  std::exception_ptr failure;
  try {
    std::function<Task<void>(bool)> store;
    if (auto self = weak.lock()) store = self->settings_.setCoverScreen;
    if (store) co_await callKeepingAlive(std::move(store), false);
  } catch (...) {
    failure = std::current_exception();
  }
  auto self = weak.lock();
  if (self && !self->disposed_ && self->current_) self->current_->sendLocalTakeover();
  if (failure) std::rethrow_exception(failure);
  co_return engine::Value();
}

void VdHost::closeServer() {
  if (!server_) return;
  closeLoopbackListener(server_.get(), incomingHandler_);
  server_.reset();
  boundPort_ = 0;
}

void VdHost::dispose() {
  if (std::exchange(disposed_, true)) return;
  cancelTimer(bindRetryTimer_);
  destroyVirtualDisplay();
  if (auto session = std::exchange(current_, nullptr)) {
    auto closing = session->close(false);
    // Kept alive until its close is done; nobody waits for it.
    closing.onComplete([session] {});
  }
  closeServer();
  setMethodCallHandler(*control_, {});
}

}  // namespace vessa
