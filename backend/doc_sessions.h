#pragma once

// The live documents' sockets on the server's loop: which sockets have which
// document open, the frames between them, and the awareness clients each
// socket speaks for. The documents themselves are the store thread's
// (DocStore), reached through the hooks. A socket's frames are handled one
// after another, in order; what a socket sent before it closed is still
// applied and passed on.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/doc_key.h"
#include "backend/doc_store.h"
#include "core/async/task.h"

namespace vessa::backend {

struct RealtimeEvent;

// One accepted socket, as the sessions write to it: binary messages only.
class DocConnection {
 public:
  virtual ~DocConnection() = default;
  virtual void send(std::string_view message) = 0;
  virtual void close(int code, const std::string& reason) = 0;
};

class DocSessions {
 public:
  struct Hooks {
    // Each runs on the store thread, behind the work already queued there.
    // None: the state vector does not read.
    std::function<Task<std::optional<std::string>>(DocKey key, std::string stateVector)> answerStep1;
    std::function<Task<DocUpdateOutcome>(DocKey key, std::string update)> applyUpdate;
    std::function<Task<void>(DocKey key)> closed;
  };

  explicit DocSessions(Hooks hooks);
  ~DocSessions();
  DocSessions(const DocSessions&) = delete;
  DocSessions& operator=(const DocSessions&) = delete;

  using SocketId = std::uint64_t;
  // An upgrade the store admitted, before its socket exists: a sign-out
  // reaches it from now on.
  SocketId admitted(const DocAdmission& admission);
  // The admitted upgrade's socket: the service's step 1 goes out, and what
  // the document's other sockets announced.
  void opened(SocketId socket, std::shared_ptr<DocConnection> connection);
  void received(SocketId socket, std::string frame);
  // The socket closed, or the upgrade of an admitted one failed.
  void closed(SocketId socket);
  // Sockets of sign-ins that ended close.
  void deliver(const std::vector<RealtimeEvent>& events);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vessa::backend
