#pragma once

// The display host service: listens for viewers on a port of 127.0.0.1,
// serves one at a time (a new connection replaces the running session),
// keeps a virtual display parked for a while after its capture ends, and
// carries the host's cover screen and quick access settings to the display
// plugin and to the viewer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/memory/gobject_ptr.h"
#include "engine/codec.h"
#include "services/virtual_display/vd_session.h"

typedef struct _GSocketService GSocketService;

namespace vessa {

namespace engine {
class BinaryMessenger;
class MethodChannel;
}  // namespace engine

// How the service reads and stores the two settings a viewer may switch.
// Storing neither calls the plugin nor tells the viewer: whoever watches
// the stored settings does (applyCoverScreen, applyQuickAccess, pushStateSync).
struct VdHostSettings {
  std::function<VdHostState()> readState;
  std::function<Task<void>(bool enabled)> setCoverScreen;
  std::function<Task<void>(bool enabled)> setQuickAccess;
};

struct VdHostOptions {
  // 0: the system picks one (tests side by side).
  int port = 0;
  Duration parkGrace = seconds(90);
  Duration bindRetry = seconds(10);
};

class VdHost : public std::enable_shared_from_this<VdHost> {
 public:
  // `messenger` carries the display plugin's channels; it and `clock` must
  // outlive the service.
  static std::shared_ptr<VdHost> create(engine::BinaryMessenger& messenger, Clock& clock, VdHostSettings settings,
                                        VdHostOptions options);
  ~VdHost();
  VdHost(const VdHost&) = delete;
  VdHost& operator=(const VdHost&) = delete;

  // Completes once listening, or once a retry of the bind is scheduled;
  // retries go on without limit until a bind succeeds or dispose.
  Future<void> start();
  void dispose();

  // Tell the plugin; every failure (a plugin without the method too) is
  // ignored, so the returned task never fails.
  Task<void> applyCoverScreen(bool enabled);
  Task<void> applyQuickAccess(bool enabled);
  // The current session, if any, sends the stored settings.
  void pushStateSync();

  // The port listened on; 0 while not listening.
  int boundPort() const { return boundPort_; }

 private:
  VdHost(engine::BinaryMessenger& messenger, Clock& clock, VdHostSettings settings, VdHostOptions options);

  static int onIncoming(GSocketService* service, GSocketConnection* connection, void* source, void* self);
  void accept(GSocketConnection* connection);
  static Task<void> serve(std::weak_ptr<VdHost> weak, Future<void> before, GObjectPtr<GSocketConnection> connection);
  static Task<engine::Value> handleNativeCall(std::weak_ptr<VdHost> weak, engine::MethodCall call);
  VdSessionCallbacks sessionCallbacks();
  void sessionClosed(VdSession& session);
  void scheduleBindRetry();
  void cancelTimer(std::optional<TimerId>& timer);
  void parkVirtualDisplay();
  void activateVirtualDisplay();
  void destroyVirtualDisplay();
  void closeServer();

  engine::BinaryMessenger& messenger_;
  Clock& clock_;
  VdHostSettings settings_;
  VdHostOptions options_;
  // Shared with plugin calls still in flight after the service is gone.
  std::shared_ptr<engine::MethodChannel> control_;
  GObjectPtr<GSocketService> server_;
  unsigned long incomingHandler_ = 0;
  int boundPort_ = 0;
  std::shared_ptr<VdSession> current_;
  // Every new connection waits behind the one before it.
  Future<void> acceptChain_ = Future<void>::fromValue();
  std::optional<TimerId> bindRetryTimer_;
  std::optional<TimerId> parkTimer_;
  bool disposed_ = false;
};

}  // namespace vessa
