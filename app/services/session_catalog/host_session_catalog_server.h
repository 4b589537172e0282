#pragma once

// Serves this computer's session catalog to devices, which reach it through
// an SSH forward: one request line and one reply line per connection on a
// loopback port, published with a fresh token in the endpoint file.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "core/async/clock.h"
#include "core/async/task.h"

namespace vessa {

class HostSessionCatalogStore;

class HostSessionCatalogServer {
 public:
  // A connection past these is closed at once, with the failure reply when
  // the socket takes it, so stalled clients cannot hold the host's sockets.
  static constexpr std::size_t kMaxOpenConnections = 32;
  // The whole request line must arrive within this of the accept.
  static constexpr Duration kRequestLimit = seconds(5);
  // A reply the far end does not take within this is dropped with its
  // connection, which would otherwise stay among the open ones.
  static constexpr Duration kReplyLimit = seconds(30);

  // The store is not owned and must outlive the server.
  HostSessionCatalogServer(HostSessionCatalogStore& store, std::filesystem::path endpointPath);
  // Stops listening and drops open connections; the endpoint file stays.
  ~HostSessionCatalogServer();
  HostSessionCatalogServer(const HostSessionCatalogServer&) = delete;
  HostSessionCatalogServer& operator=(const HostSessionCatalogServer&) = delete;

  // Listens on 127.0.0.1 on a port the system picks and writes the endpoint
  // file (0600, its folder made 0700) before accepting. Does nothing while
  // listening. Fails with PlatformError when it cannot bind or write.
  Task<void> start();
  // Stops listening, drops open connections and removes the endpoint file
  // unless a newer server has replaced it.
  Task<void> dispose();
  // 0 while not listening.
  int port() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vessa
