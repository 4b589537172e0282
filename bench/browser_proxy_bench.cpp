/*
 * Downloads the same body with curl twice per iteration, once through the browser proxy and once
 * straight from a local origin, and reports both speeds and their ratio. The origin answers on its
 * own thread, while the proxy and the wait for curl share the benchmark's event loop. A fetch
 * counts when curl exits with zero and reports exactly kBodyBytes, the size the origin announces
 * and sends.
 */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/io/process_runner.h"
#include "services/browser/browser_network_proxy.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {
namespace {

// 1 GiB with VESSA_PROXY_BENCH_FULL=1; the quick run moves 256 MiB.
std::size_t bodyBytes() {
  const char* full = std::getenv("VESSA_PROXY_BENCH_FULL");
  return (full != nullptr && std::string_view(full) == "1" ? std::size_t{1024} : std::size_t{256}) << 20;
}
const std::size_t kBodyBytes = bodyBytes();

// An origin on 127.0.0.1 with its own thread, so that it does not share the
// proxy's loop: every request gets kBodyBytes of a repeated 1 MiB block.
class BulkOrigin {
 public:
  BulkOrigin() : block_(std::size_t{1} << 20) {
    for (std::size_t i = 0; i < block_.size(); ++i) block_[i] = static_cast<char>((i * 2654435761u) >> 13);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one; getsockname reads it back for port().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("the origin could not listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, since serve() uses the block and the listening socket.
    thread_ = std::thread([this] { serve(); });
  }
  ~BulkOrigin() {
    // Shutting the listener down makes a blocked accept fail, which ends serve(). The descriptor
    // is closed after the join, so its number cannot be reused while the thread may still pass it
    // to accept.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (true) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      char request[8192];
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos) {
        const auto count = recv(client, request, sizeof request, 0);
        if (count <= 0) break;
        head.append(request, static_cast<std::size_t>(count));
      }
      const auto answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBodyBytes) +
                          "\r\nConnection: close\r\n\r\n";
      // MSG_NOSIGNAL turns a client that hung up into a failed send instead of a SIGPIPE that
      // would end the benchmark.
      bool ok = send(client, answer.data(), answer.size(), MSG_NOSIGNAL) > 0;
      for (std::size_t sent = 0; ok && sent < kBodyBytes;) {
        // After a short send the next one starts at the beginning of the block again; the byte
        // total stays right, and the total is what the fetch is checked by.
        const auto count = send(client, block_.data(), std::min(block_.size(), kBodyBytes - sent), MSG_NOSIGNAL);
        ok = count > 0;
        if (ok) sent += static_cast<std::size_t>(count);
      }
      // Ends the body first, then reads until the client closes: closing with unread input could
      // reset the connection and lose bytes still on their way.
      shutdown(client, SHUT_WR);
      while (recv(client, request, sizeof request, 0) > 0) {
      }
      close(client);
    }
  }

  std::vector<char> block_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

Task<std::shared_ptr<ForwardChannel>> noHostForward() { co_return nullptr; }

template <class T>
T runOnLoop(EventLoop& loop, Task<T> task) {
  auto future = std::move(task).start();
  while (!future.isCompleted()) loop.iterate(true);
  return future.value();
}

// Seconds curl took to fetch the origin's body, through the proxy or not;
// negative when the fetch did not come out whole.
double fetchSeconds(EventLoop& loop, const BulkOrigin& origin, const BrowserNetworkProxy* proxy) {
  std::vector<std::string> argv{"curl", "-s", "--noproxy", "", "-o", "/dev/null", "-w", "%{size_download}"};
  if (proxy) {
    // port() is dereferenced, so the proxy must have started before this call.
    argv.insert(argv.end(), {"-x", "http://127.0.0.1:" + std::to_string(*proxy->port()), "--proxy-user",
                             std::string(BrowserNetworkProxy::proxyUsername) + ":" + proxy->secret()});
  }
  argv.push_back("http://127.0.0.1:" + std::to_string(origin.port()) + "/bulk");
  const auto start = std::chrono::steady_clock::now();
  // The time includes starting curl, for both kinds of fetch alike.
  const auto result = runOnLoop(loop, runProcess(ProcessOptions{.argv = argv, .timeLimit = seconds(120)}));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (result.exitCode != 0 || result.standardOutput != std::to_string(kBodyBytes)) return -1;
  return took.count();
}

// curl through the proxy's direct path against curl straight to the same
// origin, in the same run: the time is the proxied fetch's.
void BM_BrowserProxyDirectBulkFetch(benchmark::State& state) {
  EventLoop loop(std::make_shared<SystemClock>());
  BulkOrigin origin;
  BrowserNetworkProxy proxy(
      BrowserNetworkProxy::newSecret(), [] { return false; },
      [](std::string, int) { return noHostForward(); });
  if (!proxy.start()) {
    state.SkipWithError("the proxy could not listen");
    return;
  }
  double proxied = 0;
  double direct = 0;
  for (auto _ : state) {
    // Both fetches run in each full iteration, so a lasting change in machine load touches both
    // sums.
    const double throughProxy = fetchSeconds(loop, origin, &proxy);
    const double straight = fetchSeconds(loop, origin, nullptr);
    if (throughProxy < 0 || straight < 0) {
      state.SkipWithError("a fetch came short");
      break;
    }
    proxied += throughProxy;
    direct += straight;
    state.SetIterationTime(throughProxy);
  }
  proxy.dispose();
  // When the first pair already failed there is nothing to divide by.
  if (proxied <= 0 || direct <= 0) return;
  // Five iterations of 256 MiB are 1342 MB; 2 s in total through the proxy gives 671 MB/s. With 1
  // s in total for the direct fetches the ratio is 0.5, so the proxy halves the speed.
  const double megabytes = static_cast<double>(state.iterations()) * static_cast<double>(kBodyBytes) / 1e6;
  state.counters["proxied_MBps"] = megabytes / proxied;
  state.counters["direct_MBps"] = megabytes / direct;
  state.counters["ratio"] = direct / proxied;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodyBytes));
}
BENCHMARK(BM_BrowserProxyDirectBulkFetch)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace
}  // namespace vessa
