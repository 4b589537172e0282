// The public direct route: this computer's reachable listener on 127.0.0.1
// admitting an authorised device through its handshake and piping it to the
// benchmarks' sshd, each figure beside its anchor from the same run. Then
// the presence side of the route: the snapshot of 50 devices' presences and
// their endpoint lookups, beside libsodium verifying the same signatures.
//
// Goals: a connect through the listener within 1.2x a login straight to the
// sshd; a 200 MiB download through it at 0.9x scp's throughput or more; the
// snapshot with its lookups within 3x the bare signature checks.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_sshd.h"
#include "bench_timing.h"
#include "openssh_client.h"
#include "core/base/instant.h"
#include "core/text/base64.h"
#include "domain/devices/device_keys.h"
#include "domain/hosts/device_routes.h"
#include "domain/hosts/route_presence_payload.h"
#include "domain/reachable/presence_reachable_descriptor.h"
#include "domain/reachable/reachable_listener_snapshot.h"
#include "domain/routes/presence_wire.h"
#include "services/files/file_transfer_service.h"
#include "services/reachable/app_auth_connect.h"
#include "services/reachable/reachable_listener_host.h"
#include "services/ssh/ssh_session_connector.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

const std::string kHostId = "bench-host";
const std::string kClientId = "bench-client";

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sshd's authorised key as the client's device key: what the listener
// admits then logs in to sshd with the same key.
DeviceKeyPair deviceKeyOf(const test::SshdFixture& sshd) {
  auto publicLine = readText(sshd.privateKeyPath().string() + ".pub");
  while (!publicLine.empty() && (publicLine.back() == '\n' || publicLine.back() == '\r')) publicLine.pop_back();
  return DeviceKeyPair{sshd.privateKey(), publicLine};
}

// The sshd, this computer's listener piping to it, and the device it admits.
// Made after the loop: the listener watches its socket on the current loop.
class ListenerRoute {
 public:
  explicit ListenerRoute(std::unique_ptr<test::SshdFixture> sshd)
      : sshd_(std::move(sshd)),
        clientKey_(deviceKeyOf(*sshd_)),
        listener_(kHostId, hostKey_, [port = sshd_->port()] { return port; }),
        connector_(benchHostKeys(*sshd_)) {
    listener_.start();
    listener_.setAuthorizedInstallations({{kClientId, clientKey_.publicKey}});
  }

  const test::SshdFixture& sshd() const { return *sshd_; }
  SshSessionConnector& connector() { return connector_; }
  // The TCP connect and the handshake of the last connect, without the login.
  double lastHandshakeMs() const { return lastHandshakeMs_; }

  // TCP connect to the listener, the handshake, the login through the pipe.
  Task<std::shared_ptr<SshSessionHandle>> connectThroughListener() {
    AppAuthClientRequest request;
    request.clientInstallationId = kClientId;
    request.clientKey = clientKey_;
    request.targetInstallationId = kHostId;
    request.targetKeyLine = hostKey_.publicKey;
    request.listenerEpoch = *listener_.epoch();
    const auto started = std::chrono::steady_clock::now();
    auto dialing = connectAppAuthTcpEndpoint("127.0.0.1", *listener_.port(), std::move(request), {});
    const int socket = co_await std::move(dialing);
    lastHandshakeMs_ = millisecondsSince(started);
    auto login = connector_.connectOverSocket(socket, sshd_->hostConfig(), clientKey_.privatePem);
    auto handle = co_await std::move(login);
    co_return handle;
  }

 private:
  std::unique_ptr<test::SshdFixture> sshd_;
  DeviceKeyPair hostKey_ = ed25519KeyPairFromSeed(std::string(32, '\x11'), 1);
  DeviceKeyPair clientKey_;
  ReachableListenerHost listener_;
  SshSessionConnector connector_;
  double lastHandshakeMs_ = 0;
};

std::optional<ListenerRoute> startRoute(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return std::nullopt;
  try {
    return std::optional<ListenerRoute>(std::in_place, std::move(sshd));
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return std::nullopt;
  }
}

void closeHandle(HostBenchLoop& loop, const std::shared_ptr<SshHandle>& handle) {
  handle->close();
  loop.waitFor(handle->done());
}

template <class Handle>
double loginAndCloseMs(HostBenchLoop& loop, Task<std::shared_ptr<Handle>> login) {
  const auto started = std::chrono::steady_clock::now();
  std::shared_ptr<SshHandle> handle = loop.run(std::move(login));
  const double took = millisecondsSince(started);
  closeHandle(loop, handle);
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

// From the TCP connect to the listener to the logged-in session through its
// pipe (handshake_ms: the time up to the listener's verdict). Alternating
// with it, the same connector logging in straight to the sshd (anchor_ms,
// the goal's anchor: only the route differs) and OpenSSH's fresh login
// running `true` (openssh_ms).
void BM_ReachableListenerConnect(benchmark::State& state) {
  HostBenchLoop loop;
  auto route = startRoute(state);
  if (!route) return;
  // The first login of each kind writes the host key files.
  closeHandle(loop, loop.run(route->connector().connect(route->sshd().hostConfig(), route->sshd().privateKey())));
  openSshLoginMs(route->sshd());
  std::vector<double> through;
  std::vector<double> handshakes;
  std::vector<double> straight;
  std::vector<double> openSsh;
  for (auto _ : state) {
    try {
      through.push_back(loginAndCloseMs(loop, route->connectThroughListener()));
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    state.SetIterationTime(through.back() / 1e3);
    handshakes.push_back(route->lastHandshakeMs());
    straight.push_back(loginAndCloseMs(
        loop, route->connector().connect(route->sshd().hostConfig(), route->sshd().privateKey())));
    openSsh.push_back(openSshLoginMs(route->sshd()));
  }
  if (through.empty()) return;
  state.counters["median_ms"] = median(through);
  state.counters["handshake_ms"] = median(handshakes);
  state.counters["anchor_ms"] = median(straight);
  state.counters["openssh_ms"] = median(openSsh);
  state.counters["per_anchor"] = median(through) / median(straight);
  state.counters["per_openssh"] = median(through) / median(openSsh);
}
BENCHMARK(BM_ReachableListenerConnect)->Unit(benchmark::kMillisecond)->Iterations(15)->UseManualTime();

constexpr std::size_t kDownloadBytes = std::size_t{200} << 20;

// Bytes that no stage of the path can compress away, written in slices so
// the file never sits in memory whole.
void writePatternFile(const fs::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string slice(std::size_t{1} << 20, '\0');
  for (std::size_t done = 0; done < size; done += slice.size()) {
    for (std::size_t i = 0; i < slice.size(); ++i) {
      slice[i] = static_cast<char>(((done + i) * 2654435761u) >> 13);
    }
    out.write(slice.data(), static_cast<std::streamsize>(slice.size()));
  }
}

double mibPerSecond(double milliseconds) {
  return static_cast<double>(kDownloadBytes >> 20) / (milliseconds / 1e3);
}

// 200 MiB from the host to a sink as the transfer bar saves, over a session
// logged in through the listener's pipe. Alternating with it, OpenSSH's
// `scp -O` of the same file straight to the sshd over a live ControlMaster,
// so neither pays a handshake: per_anchor is the throughput over scp's.
void BM_ReachableListenerDownload200MiB(benchmark::State& state) {
  HostBenchLoop loop;
  auto route = startRoute(state);
  if (!route) return;
  const fs::path file = route->sshd().home() / "download.bin";
  writePatternFile(file, kDownloadBytes);
  ControlMaster master(route->sshd());
  if (!master.ready()) return state.SkipWithError("ssh could not reach the test server");
  std::shared_ptr<SshHandle> handle;
  try {
    handle = loop.run(route->connectThroughListener());
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
  std::vector<double> ours;
  std::vector<double> scp;
  for (auto _ : state) {
    std::size_t received = 0;
    auto started = std::chrono::steady_clock::now();
    loop.run(FileTransferService::downloadFile(handle, "~/download.bin",
                                               [&](Bytes chunk) { received += chunk.size(); }));
    ours.push_back(millisecondsSince(started));
    state.SetIterationTime(ours.back() / 1e3);
    if (received != kDownloadBytes) {
      state.SkipWithError("download came short");
      break;
    }
    started = std::chrono::steady_clock::now();
    if (spawnAndWait(master.scp(master.remote(file.string()), "/dev/null")) != 0) {
      state.SkipWithError("scp failed");
      break;
    }
    scp.push_back(millisecondsSince(started));
  }
  closeHandle(loop, handle);
  if (ours.empty() || scp.empty()) return;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadBytes));
  state.counters["MiB_per_s"] = mibPerSecond(median(ours));
  state.counters["anchor_MiB_per_s"] = mibPerSecond(median(scp));
  state.counters["per_anchor"] = median(scp) / median(ours);
  fs::remove(file);
}
BENCHMARK(BM_ReachableListenerDownload200MiB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

constexpr int kDevices = 50;
constexpr int kDescriptorsPerDevice = 4;

// The raw Ed25519 key at the end of an SSH public blob.
std::string rawPublicKey(const std::string& publicLine) {
  const auto blob = presenceKeyBlob(publicLine).blob;
  return blob.substr(blob.size() - crypto_sign_PUBLICKEYBYTES);
}

// 50 devices, each announcing four public addresses of its listener in its
// presence as the presence service builds it, under its own device key.
struct PresenceFleet {
  Instant now = Instant::fromMicrosecondsSinceEpoch(1'767'225'600'000'000, true);
  std::vector<std::string> ids;
  std::vector<std::string> keyLines;
  std::vector<RoutePresenceEntry> state;
  // What the anchor checks: the same messages, signatures and keys.
  std::vector<std::string> messages;
  std::vector<std::string> signatures;
  std::vector<std::string> rawKeys;

  PresenceFleet() {
    for (int device = 0; device < kDevices; ++device) {
      const auto key = ed25519KeyPairFromSeed(std::string(32, static_cast<char>(device + 1)), device + 1);
      const std::string id = "installation-" + std::to_string(device);
      std::vector<ReachableGua> guas;
      for (int address = 0; address < kDescriptorsPerDevice; ++address) {
        guas.push_back({"2a01:4f8:" + std::to_string(1000 + device) + "::" + std::to_string(address + 1), "eth0",
                        GuaPrefixClass::otherGua});
      }
      const auto epoch = base64UrlEncode(std::string(24, static_cast<char>('a' + device % 26)));
      const auto listener = ReachableListenerSnapshot::of(guas, epoch, 50000 + device);
      Json payload = buildDeviceRoutePresencePayload(false, id, std::nullopt, {"192.168.1." + std::to_string(device)},
                                                     listener, now, key.privatePem);
      for (const auto& descriptor : payload["reachable_endpoints"]) {
        messages.push_back(reachableDescriptorMessage(descriptor["host"].get<std::string>(), id, epoch,
                                                      descriptor["observed_at_ms"].get<std::int64_t>(),
                                                      descriptor["port"].get<std::int64_t>()));
        signatures.push_back(*parsePresenceSignatureText(descriptor["signature"].get<std::string>()));
        rawKeys.push_back(rawPublicKey(key.publicKey));
      }
      ids.push_back(id);
      keyLines.push_back(key.publicKey);
      state.push_back({id, {RoutePresence{"ref-" + std::to_string(device), std::move(payload)}}});
    }
  }
};

// The snapshot from the 50 presences, then every device's verified
// endpoints, as a connect attempt looks them up; beside it, alternating,
// libsodium alone checking the same 200 signatures (anchor_us).
void BM_RoutePresenceSnapshotAndLookups(benchmark::State& state) {
  if (sodium_init() < 0) return state.SkipWithError("libsodium could not start");
  const PresenceFleet fleet;
  if (fleet.messages.size() != std::size_t{kDevices * kDescriptorsPerDevice}) {
    return state.SkipWithError("a presence lacks its descriptors");
  }
  std::size_t events = 0;
  const PresenceVerifyRecorder record = [&events](const PresenceVerifyEvent&) { ++events; };
  const auto receivedAt = [&fleet](const RoutePresence&) { return fleet.now; };
  std::vector<double> ours;
  std::vector<double> anchor;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    std::size_t endpoints = 0;
    const DeviceRoutes routes = deviceRouteSnapshotFromPresence(fleet.state, fleet.now, receivedAt, record);
    for (int device = 0; device < kDevices; ++device) {
      endpoints += routes.reachableEndpointsFor(fleet.ids[device], fleet.keyLines[device], fleet.now, record).size();
    }
    ours.push_back(millisecondsSince(started) * 1e3);
    state.SetIterationTime(ours.back() / 1e6);
    if (endpoints != fleet.messages.size()) {
      state.SkipWithError("a descriptor did not verify");
      break;
    }
    started = std::chrono::steady_clock::now();
    int valid = 0;
    for (std::size_t i = 0; i < fleet.messages.size(); ++i) {
      const auto& message = fleet.messages[i];
      valid += crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(fleet.signatures[i].data()),
                                           reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                           reinterpret_cast<const unsigned char*>(fleet.rawKeys[i].data())) == 0;
    }
    benchmark::DoNotOptimize(valid);
    anchor.push_back(millisecondsSince(started) * 1e3);
  }
  benchmark::DoNotOptimize(events);
  if (ours.empty()) return;
  state.counters["median_us"] = median(ours);
  state.counters["anchor_us"] = median(anchor);
  state.counters["per_anchor"] = median(ours) / median(anchor);
}
BENCHMARK(BM_RoutePresenceSnapshotAndLookups)->Unit(benchmark::kMicrosecond)->Iterations(60)->UseManualTime();

}  // namespace
}  // namespace vessa
