#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/connection/account_machine_connector.h"
#include "services/connection/reachability_probe.h"
#include "services/ssh/ssh_session_connector.h"
#include "bench_sshd.h"
#include "bench_timing.h"
#include "openssh_client.h"

namespace vessa {
namespace {

// A listener on 127.0.0.1 that takes connections into its backlog and never
// answers: a route whose machine has gone quiet.
class QuietPort {
 public:
  QuietPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd_, 64);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~QuietPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Connector inputs whose routes are `addresses`, each dialed at the
// 127.0.0.1 port it maps to.
AccountMachineConnectorInputs benchInputs(const test::SshdFixture& sshd, std::vector<std::string> addresses,
                                          std::map<std::string, int> portOf) {
  AccountMachineConnectorInputs inputs;
  inputs.machineId = "bench-machine";
  inputs.channel = std::make_shared<ChannelNotifier>(std::nullopt);
  AccountMachineRouteInputs route;
  route.addresses = std::move(addresses);
  route.sshPort = 22;
  route.sshUsername = sshd.user();
  inputs.routeInputs = [route] { return std::optional(route); };
  inputs.knownDirectAddresses = [] { return std::vector<DirectAddressEntry>{}; };
  inputs.probe = [portOf](std::string address, int, Duration limit) {
    return probeReachable("127.0.0.1", portOf.at(address), limit);
  };
  inputs.sshConnector = std::make_shared<SshSessionConnector>(benchHostKeys(sshd));
  inputs.hostKey = [] { return AccountMachineHostKey{std::nullopt, "6f1d2c3b-4a59-4e68-9d7c-8b9a0f1e2d3c"}; };
  inputs.recordDirectAddress = [](std::string) {};
  return inputs;
}

HostConfig benchMachine() {
  HostConfig host;
  host.id = "bench-machine";
  host.auth = HostAuth::key;
  return host;
}

double connectAndCloseMs(HostBenchLoop& loop, AccountMachineConnector& connector, const test::SshdFixture& sshd) {
  const auto started = std::chrono::steady_clock::now();
  auto handle = loop.run(connector.connect(benchMachine(), sshd.privateKey()));
  const double took = millisecondsSince(started);
  handle->close();
  loop.waitFor(handle->done());
  return took;
}

// A fresh OpenSSH login running `true` against the same server.
double openSshLoginMs(const test::SshdFixture& sshd) {
  const auto started = std::chrono::steady_clock::now();
  spawnAndWait({"/usr/bin/ssh", "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
                "UserKnownHostsFile=" + (sshd.directory() / "anchor_known_hosts").string(), "-i",
                sshd.privateKeyPath().string(), "-p", std::to_string(sshd.port()), sshd.user() + "@127.0.0.1",
                "true"});
  return millisecondsSince(started);
}

// An account-machine connect over its one LAN route to a private sshd, from
// the TCP probe to the logged-in session; anchor_ms is the median of fresh
// OpenSSH logins running `true` to the same server.
void BM_AccountMachineConnectOneRoute(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  HostBenchLoop loop;
  AccountMachineConnector connector(benchInputs(*sshd, {"192.168.77.1"}, {{"192.168.77.1", sshd->port()}}));
  for (auto _ : state) connectAndCloseMs(loop, connector, *sshd);
  std::vector<double> anchors;
  for (int i = 0; i < 9; ++i) anchors.push_back(openSshLoginMs(*sshd));
  state.counters["anchor_ms"] = median(anchors);
}
BENCHMARK(BM_AccountMachineConnectOneRoute)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

// Four routes of which three accept TCP and never answer; the argument is
// the answering route's place. extra_ms is the median connect over the
// median of the one-route connect, measured in the same run.
void BM_AccountMachineConnectRace(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  const auto answering = static_cast<std::size_t>(state.range(0));
  QuietPort quiet;
  std::vector<std::string> addresses = {"192.168.77.1", "192.168.77.2", "192.168.77.3", "192.168.77.4"};
  std::map<std::string, int> portOf;
  for (std::size_t i = 0; i < addresses.size(); ++i) portOf[addresses[i]] = i == answering ? sshd->port() : quiet.port();
  HostBenchLoop loop;
  AccountMachineConnector single(benchInputs(*sshd, {addresses[answering]}, portOf));
  AccountMachineConnector race(benchInputs(*sshd, addresses, portOf));
  std::vector<double> raced;
  for (auto _ : state) raced.push_back(connectAndCloseMs(loop, race, *sshd));
  std::vector<double> alone;
  for (int i = 0; i < 9; ++i) alone.push_back(connectAndCloseMs(loop, single, *sshd));
  state.counters["extra_ms"] = median(raced) - median(alone);
}
BENCHMARK(BM_AccountMachineConnectRace)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

}  // namespace
}  // namespace vessa
