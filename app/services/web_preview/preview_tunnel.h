#pragma once

// A port on this computer's loopback that leads to a port on a host: every
// connection a local program (the system browser) makes to it is carried
// over its own SSH forward channel. Main loop only.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/async/task.h"

namespace vessa {

class SshHandle;

// The handle each accepted connection is forwarded over, asked anew per
// connection so that a reconnected host keeps the tunnel working; none
// refuses the connection.
using TunnelHandleSource = std::function<Task<std::shared_ptr<SshHandle>>()>;

struct PreviewTunnelOptions {
  // The host side: where the host's own loopback server listens.
  std::string targetHost = "127.0.0.1";
  int targetPort = 0;
  TunnelHandleSource handles;
  // Also listened on, at the IPv4 port, when it can be bound; browsers try
  // "localhost" on ::1 first.
  std::string secondLoopback = "::1";
};

class PreviewTunnel {
 public:
  // Listens on 127.0.0.1 at a port the system picks, then on the second
  // loopback at the same port; a failure there leaves the tunnel IPv4 only.
  // Fails with a PlatformError when 127.0.0.1 cannot be bound.
  static std::shared_ptr<PreviewTunnel> open(PreviewTunnelOptions options);

  ~PreviewTunnel();
  PreviewTunnel(const PreviewTunnel&) = delete;
  PreviewTunnel& operator=(const PreviewTunnel&) = delete;

  int localPort() const;
  const std::string& targetHost() const;
  int targetPort() const;
  bool listensOnSecondLoopback() const;
  // Forward channels carrying a connection now.
  std::size_t openChannels() const;

  // Stops listening and ends every connection and its channel. Idempotent.
  void close();

  struct State;

 private:
  explicit PreviewTunnel(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace vessa
