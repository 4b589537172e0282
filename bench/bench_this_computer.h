#pragma once

// This computer as a host of the application's own container, served by a
// private sshd, for the benchmarks that run the whole path from the state
// layer to a host, and the loop driver they share.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/text/json.h"
#include "core/async/task.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_session_connector.h"
#include "state/diagnostics/client_events.h"
#include "state/hosts/hosts_provider.h"
#include "bench_sshd.h"

namespace vessa {

// Runs the loop without blocking on it, so a host-side change made between
// iterations is seen as soon as its bytes arrive.
inline bool spinUntil(EventLoop& loop, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!loop.iterate(false)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// This computer reached over the private sshd, or over `port` (a relay in
// front of it) when given.
class SshdAsThisComputer final : public SshConnector {
 public:
  SshdAsThisComputer(const test::SshdFixture& sshd, const std::string& hostId, std::optional<int> port = std::nullopt)
      : inner_(benchHostKeys(sshd)), host_(sshd.hostConfig()), key_(sshd.privateKey()) {
    host_.id = hostId;
    if (port) host_.port = *port;
  }
  Task<std::shared_ptr<SshHandle>> connect(HostConfig, std::string) override { return inner_.connect(host_, key_); }

 private:
  SshSessionConnector inner_;
  HostConfig host_;
  std::string key_;
};

// The host list: this computer alone, under `hostId`.
class ThisComputerAs final : public HostsNotifier {
 public:
  explicit ThisComputerAs(std::string hostId) : hostId_(std::move(hostId)) {}
  Task<std::vector<HostConfig>> build() override {
    HostConfig host = localHost();
    host.id = hostId_;
    co_return std::vector<HostConfig>{host};
  }

 private:
  std::string hostId_;
};

// The milestones of a run are not what is measured.
class DroppedClientEvents final : public ClientEvents {
 public:
  Task<void> log(std::string, Json) override { co_return; }
  Task<void> flush() override { co_return; }
};

}  // namespace vessa
