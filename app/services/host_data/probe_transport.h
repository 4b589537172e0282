#pragma once

#include <memory>
#include <string>

#include "core/text/json.h"
#include "core/async/task.h"

namespace vessa {

// An HTTP base URL on this computer's loopback interface that leads to a
// host's probe API: the configured URL itself (direct mode), or a listener
// on 127.0.0.1 whose connections are forwarded through an SSH session of its
// own, pinned to one host key, to the probe API's port on the host's
// loopback interface (tunnel mode). Used on the main loop.
class ProbeTransport {
 public:
  // Direct mode refuses anything but plain http to 127.0.0.1, localhost or
  // ::1 ("Direct probe API must be loopback HTTP"). Tunnel mode refuses a
  // pin that is not 32 hex digits before connecting ("A trusted SSH host
  // fingerprint is required"), then logs in within 15 s to dial and 15 s per
  // login step, accepting only the pinned host key.
  static Task<std::shared_ptr<ProbeTransport>> connect(Json config);

  ~ProbeTransport();
  ProbeTransport(const ProbeTransport&) = delete;
  ProbeTransport& operator=(const ProbeTransport&) = delete;

  const std::string& baseUrl() const { return baseUrl_; }
  // Stops listening, drops every forwarded connection and ends the SSH
  // session. Idempotent.
  void close();

 private:
  struct Tunnel;
  ProbeTransport(std::string baseUrl, std::shared_ptr<Tunnel> tunnel);

  std::string baseUrl_;
  std::shared_ptr<Tunnel> tunnel_;
};

}  // namespace vessa
