#pragma once

// One viewer's connection to the display host service: it reads the display
// stream, answers its control messages, drives the capture through the
// display plugin and sends the video (on the stream, or as datagrams on a
// direct peer-to-peer link) and the audio back.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"

typedef struct _GSocketConnection GSocketConnection;

namespace vessa {

class Clock;
namespace engine {
class BinaryMessenger;
}

// The two host settings a viewer may switch, as they are stored now.
struct VdHostState {
  bool coverScreen = false;
  bool quickAccess = false;
};

class VdSession;

// Handed by the service to every session it creates.
struct VdSessionCallbacks {
  std::function<VdHostState()> readState;
  std::function<Task<void>(bool enabled)> setCoverScreen;
  std::function<Task<void>(bool enabled)> setQuickAccess;
  // The plugin refused a capture for lack of a system permission.
  std::function<void()> permissionRequired;
  std::function<void()> activateVirtualDisplay;
  std::function<void()> parkVirtualDisplay;
  // The session ended, by itself or by close; called once.
  std::function<void(VdSession&)> closed;
};

struct VdSessionEnvironment {
  // The display plugin's channels live on this messenger.
  engine::BinaryMessenger& messenger;
  Clock& clock;
  // Computes a video frame's erasure-coded shards for datagram video; empty
  // means the transport library's encoder.
  std::function<Task<std::vector<std::vector<std::uint8_t>>>(std::vector<std::uint8_t> frame, int fecPercent)>
      shardEncoder;
};

class VdSession {
 public:
  // Takes a reference to `socket` and starts reading it.
  static std::shared_ptr<VdSession> start(GSocketConnection* socket, VdSessionCallbacks callbacks,
                                          VdSessionEnvironment environment);
  ~VdSession();
  VdSession(const VdSession&) = delete;
  VdSession& operator=(const VdSession&) = delete;

  // Once; later calls give the first close's future. `replaced` first tells
  // the viewer its screen moved to another device.
  Future<void> close(bool replaced = false);
  bool isClosed() const;

  // Host events the service forwards.
  void sendStateSync();
  void sendTextFocus(bool active, bool multiline, bool secure);
  void sendLocalTakeover();

  struct Impl;

 private:
  explicit VdSession(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessa
