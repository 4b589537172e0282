/*
 * Measures how fast a large file comes through the preview tunnel, with OpenSSH's own port
 * forwarding as the yardstick. The benchmark writes the file into the sshd's directory, starts a
 * static web server on it, then opens both routes to that server's port. In each iteration
 * fetchSeconds runs curl once through either route, and the summed times become the rates and
 * their ratio. The start order matters: the web server must accept connections before the routes
 * are opened, and ssh must be listening before the first fetch.
 */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_sshd.h"
#include "core/io/process_runner.h"
#include "openssh_client.h"
#include "services/ssh/ssh_handle.h"
#include "services/ssh/ssh_session_connector.h"
#include "services/web_preview/preview_tunnel.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// 256 MiB, 268435456 bytes. It has to stay a multiple of the 1 MiB block written below, because
// fetchSeconds compares curl's byte count with exactly this number.
constexpr std::size_t kFileBytes = std::size_t{256} << 20;

// Binding to port 0 lets the kernel pick an unused port, which getsockname reads back. The probe
// is closed again so that the program started next can bind the number itself.
int freeLoopbackPort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(client);
  return connected;
}

bool waitUntilAccepting(int port) {
  // 200 tries with 50 ms between them give a program about ten seconds to start listening.
  for (int tries = 0; tries < 200; ++tries) {
    if (accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A program left running until the object goes.
class Background {
 public:
  // posix_spawn does no PATH search, so argv[0] must be a full path. The pointers borrow the
  // strings in argv and are needed only during this call.
  explicit Background(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, args[0], &files, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  ~Background() {
    // The guard matters because kill with a pid of -1 would signal every process this user may
    // signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Reaps the child so that no zombie stays behind; this blocks until it has exited.
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// The handle is a by-value parameter, so it lives in the coroutine's own frame and not in the
// lambda that calls this.
Task<std::shared_ptr<SshHandle>> handOut(std::shared_ptr<SshHandle> handle) { co_return handle; }

// Seconds curl took for the whole file from 127.0.0.1:port; negative when it
// came short.
double fetchSeconds(HostBenchLoop& loop, int port) {
  // The body goes to /dev/null, so standard output holds just the byte count. The noproxy option
  // keeps a proxy set in the environment out of the measurement.
  const std::vector<std::string> argv{"curl", "-s", "--noproxy", "*", "-o", "/dev/null", "-w", "%{size_download}",
                                      "http://127.0.0.1:" + std::to_string(port) + "/bulk.bin"};
  // The time includes starting curl, a cost both routes bear alike.
  const auto start = std::chrono::steady_clock::now();
  const auto result = loop.run(runProcess(ProcessOptions{.argv = argv, .timeLimit = seconds(300)}));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (result.exitCode != 0 || result.standardOutput != std::to_string(kFileBytes)) return -1;
  return took.count();
}

// A file served by the host's static server (python's, on the host's
// loopback) and fetched by curl through the preview tunnel, against the same
// fetch through OpenSSH's `ssh -L` to the same sshd, in the same run.
void BM_WebPreviewTunnelBulkFetch(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  const fs::path served = sshd->directory() / "served";
  fs::create_directories(served);
  {
    // The inner scope closes the stream, so the file is flushed before the server can read it.
    std::ofstream file(served / "bulk.bin", std::ios::binary);
    std::vector<char> block(std::size_t{1} << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (std::size_t written = 0; written < kFileBytes; written += block.size()) file.write(block.data(), block.size());
  }
  const int serverPort = freeLoopbackPort();
  Background server({"/usr/bin/python3", "-m", "http.server", std::to_string(serverPort), "--bind", "127.0.0.1",
                     "--directory", served.string()});
  if (!server.started() || !waitUntilAccepting(serverPort)) {
    state.SkipWithError("python's http.server did not start");
    return;
  }

  HostBenchLoop loop;
  SshSessionConnector connector(benchHostKeys(*sshd));
  std::shared_ptr<SshHandle> handle = loop.run(connector.connect(sshd->hostConfig(), sshd->privateKey()));
  auto tunnel = PreviewTunnel::open(PreviewTunnelOptions{
      .targetPort = serverPort, .handles = [handle] { return handOut(handle); }});

  const int forwardedPort = freeLoopbackPort();
  // An empty config and BatchMode keep the user's settings and prompts out of the run. With
  // ExitOnForwardFailure ssh quits if it cannot listen, and the wait below then runs out.
  Background openssh({"/usr/bin/ssh", "-q", "-N", "-F", "/dev/null", "-o", "BatchMode=yes", "-o",
                      "StrictHostKeyChecking=no", "-o",
                      "UserKnownHostsFile=" + (sshd->directory() / "cli_known_hosts").string(), "-o",
                      "ExitOnForwardFailure=yes", "-i", sshd->privateKeyPath().string(), "-p",
                      std::to_string(sshd->port()), "-L",
                      std::to_string(forwardedPort) + ":127.0.0.1:" + std::to_string(serverPort),
                      sshd->user() + "@" + sshd->host()});
  if (!openssh.started() || !waitUntilAccepting(forwardedPort)) {
    state.SkipWithError("ssh -L did not listen");
    tunnel->close();
    handle->close();
    return;
  }

  double throughTunnel = 0;
  double throughOpenssh = 0;
  for (auto _ : state) {
    const double tunnelled = fetchSeconds(loop, tunnel->localPort());
    const double forwarded = fetchSeconds(loop, forwardedPort);
    if (tunnelled < 0 || forwarded < 0) {
      state.SkipWithError("a fetch came short");
      break;
    }
    throughTunnel += tunnelled;
    throughOpenssh += forwarded;
    // The benchmark's own time is the tunnel's alone; the OpenSSH time shows up just in the
    // counters.
    state.SetIterationTime(tunnelled);
  }
  tunnel->close();
  handle->close();
  // Both sums are still zero when the first round failed, and they are divisors below.
  if (throughTunnel <= 0 || throughOpenssh <= 0) return;
  // Two iterations make about 536.9 MB; 4 s through the tunnel would give 134.2 MB/s. Both rates
  // share this numerator, so the ratio reduces to the times: 3 s for ssh against 4 s gives 0.75.
  const double megabytes = static_cast<double>(state.iterations()) * static_cast<double>(kFileBytes) / 1e6;
  state.counters["tunnel_MBps"] = megabytes / throughTunnel;
  state.counters["ssh_L_MBps"] = megabytes / throughOpenssh;
  // The goal is 0.6 or more.
  state.counters["ratio"] = throughOpenssh / throughTunnel;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_WebPreviewTunnelBulkFetch)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

}  // namespace
}  // namespace vessa
