// The QUIC route's transport (the app's transport over the native library,
// one peer program in each of two network namespaces joined by a veth
// pair), each figure beside its anchor from the same run on the same link:
// the kernel's TCP for a stream, a plain UDP echo for datagrams.
//
// Goals: one QUIC stream echoing its bytes at 0.4x the throughput of a TCP
// socket doing the same or more; a datagram round trip (median) within 2x a
// UDP echo's.
//
// Root only (namespaces). VESSA_IROH_BENCH_FULL=1 echoes 200 MiB three
// times and times 1000 round trips; the quick run echoes 16 MiB once and
// times 100.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "support/iroh_peer/namespace_pair.h"
#include "support/iroh_peer/peer_bytes.h"
#include "support/iroh_peer/peer_process.h"

namespace vessa::bench {
namespace {

using namespace std::chrono_literals;
using peer::NamespacePair;
using peer::PeerProcess;
using SteadyClock = std::chrono::steady_clock;

bool fullRun() {
  const char* full = std::getenv("VESSA_IROH_BENCH_FULL");
  return full != nullptr && std::string_view(full) == "1";
}
const std::size_t kStreamBytes = (fullRun() ? std::size_t{200} : std::size_t{16}) << 20;
const int kStreamRuns = fullRun() ? 3 : 1;
const int kRoundTrips = fullRun() ? 1000 : 100;
constexpr std::size_t kDatagramSize = 200;
constexpr std::size_t kChunk = 128 * 1024;
constexpr uint16_t kAnchorPort = 47311;

double mibPerSecond(double milliseconds) {
  return static_cast<double>(kStreamBytes) / double(1 << 20) / (milliseconds / 1e3);
}

std::string peerProgram() { return peer::peerProgramBeside("../tests"); }

// A serving peer in namespace "a", its ticket read.
struct QuicServer {
  explicit QuicServer(const NamespacePair& pair) : process(pair.inside(0, {peerProgram(), "serve"})) {
    const auto line = process.waitFor("ticket ", 20s);
    if (!line) throw std::runtime_error("the peer did not serve: " + process.transcript());
    ticket = line->substr(7);
  }
  PeerProcess process;
  std::string ticket;
};

// The line the client printed with `prefix`, or a runtime_error telling why not.
std::string clientLine(PeerProcess& client, std::string_view prefix, std::chrono::milliseconds limit) {
  const auto line = client.waitFor(prefix, limit);
  if (!line) throw std::runtime_error("the peer gave no \"" + std::string(prefix) + "\": " + client.transcript());
  return *line;
}

sockaddr_in addressOf(int side, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, NamespacePair::address(side).c_str(), &address.sin_addr);
  return address;
}

int socketIn(const NamespacePair& pair, int side, int type) {
  NamespacePair::Inside inside(pair, side);
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  return fd;
}

bool writeAll(int fd, const uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// ---- one stream

// The peer's echo of the bytes on one QUIC stream; milliseconds from the
// stream's opening to the echo's end.
double quicEchoMs(const NamespacePair& pair, const QuicServer& server) {
  PeerProcess client(pair.inside(1, {peerProgram(), "echo", server.ticket, std::to_string(kStreamBytes >> 20)}));
  const std::string digests = clientLine(client, "sha ", 600s);
  const auto words = peer::wordsOf(digests);
  if (words.size() != 4 || words[1] != words[2]) throw std::runtime_error("the echo differs: " + digests);
  const std::string timing = clientLine(client, "timing ", 10s);
  return static_cast<double>(std::stoll(peer::valueAfter(timing, "total_us").value_or("0"))) / 1e3;
}

// The same bytes echoed over a kernel TCP connection on the same link, the
// writer and reader running at once and hashing what they move, as the
// peer's do.
double tcpEchoMs(const NamespacePair& pair) {
  const int listener = socketIn(pair, 0, SOCK_STREAM);
  const int reuse = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  const sockaddr_in listening = addressOf(0, kAnchorPort);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&listening), sizeof listening) != 0 ||
      listen(listener, 1) != 0) {
    close(listener);
    throw std::runtime_error("the TCP anchor could not listen");
  }
  std::thread echo([listener] {
    const int peer = accept(listener, nullptr, nullptr);
    std::vector<uint8_t> buffer(kChunk);
    for (ssize_t got; peer >= 0 && (got = read(peer, buffer.data(), buffer.size())) > 0;) {
      if (!writeAll(peer, buffer.data(), static_cast<std::size_t>(got))) break;
    }
    if (peer >= 0) close(peer);
  });
  const int client = socketIn(pair, 1, SOCK_STREAM);
  const sockaddr_in target = addressOf(0, kAnchorPort);
  if (connect(client, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    close(client);
    shutdown(listener, SHUT_RDWR);
    echo.join();
    close(listener);
    throw std::runtime_error("the TCP anchor could not connect");
  }
  const auto started = SteadyClock::now();
  std::string sentDigest;
  std::thread writer([client, &sentDigest] {
    peer::PatternBytes pattern(0x5eed);
    peer::Sha256 digest;
    std::vector<uint8_t> chunk(kChunk);
    for (std::size_t sent = 0; sent < kStreamBytes; sent += chunk.size()) {
      pattern.fill(chunk);
      digest.add(chunk);
      if (!writeAll(client, chunk.data(), chunk.size())) break;
    }
    shutdown(client, SHUT_WR);
    sentDigest = digest.hex();
  });
  std::size_t received = 0;
  peer::Sha256 receivedDigest;
  std::vector<uint8_t> buffer(kChunk);
  for (ssize_t got; (got = read(client, buffer.data(), buffer.size())) > 0;) {
    receivedDigest.add(buffer.data(), static_cast<std::size_t>(got));
    received += static_cast<std::size_t>(got);
  }
  const double took = millisecondsSince(started);
  writer.join();
  echo.join();
  close(client);
  close(listener);
  if (received != kStreamBytes || receivedDigest.hex() != sentDigest) throw std::runtime_error("the TCP echo differs");
  return took;
}

void BM_IrohStreamBesideTcp(benchmark::State& state) {
  if (const auto why = NamespacePair::unavailable()) return state.SkipWithError(why->c_str());
  std::vector<double> ours;
  std::vector<double> tcp;
  try {
    NamespacePair pair;
    QuicServer server(pair);
    for (auto _ : state) {
      // The anchor first, so a failing transport still leaves its figure.
      tcp.push_back(tcpEchoMs(pair));
      const double took = quicEchoMs(pair, server);
      ours.push_back(took);
      state.SetIterationTime(took / 1e3);
    }
  } catch (const std::exception& error) {
    const std::string anchor =
        tcp.empty() ? std::string() : " (TCP anchor: " + std::to_string(mibPerSecond(median(tcp))) + " MiB/s)";
    return state.SkipWithError((error.what() + anchor).c_str());
  }
  if (ours.empty()) return;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStreamBytes));
  state.counters["MiB_per_s"] = mibPerSecond(median(ours));
  state.counters["anchor_MiB_per_s"] = mibPerSecond(median(tcp));
  state.counters["per_anchor"] = median(tcp) / median(ours);
  state.counters["stream_MiB"] = static_cast<double>(kStreamBytes >> 20);
}
BENCHMARK(BM_IrohStreamBesideTcp)->Iterations(kStreamRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- datagram round trips

// The median round trip, in microseconds, of a UDP echo on the same link.
double udpRoundTripUs(const NamespacePair& pair) {
  const int server = socketIn(pair, 0, SOCK_DGRAM);
  const sockaddr_in listening = addressOf(0, kAnchorPort);
  if (bind(server, reinterpret_cast<const sockaddr*>(&listening), sizeof listening) != 0) {
    close(server);
    throw std::runtime_error("the UDP anchor could not bind");
  }
  std::atomic<bool> stop{false};
  std::thread echo([server, &stop] {
    const timeval wake{0, 100000};
    setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    uint8_t buffer[2048];
    while (!stop) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t got = recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (got > 0) sendto(server, buffer, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
  });
  const int client = socketIn(pair, 1, SOCK_DGRAM);
  const timeval patience{1, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  connect(client, reinterpret_cast<const sockaddr*>(&listening), sizeof listening);
  std::vector<double> trips;
  uint8_t payload[kDatagramSize] = {};
  uint8_t answer[2048];
  for (int i = 0; i < kRoundTrips; ++i) {
    std::memcpy(payload, &i, sizeof i);
    const auto sent = SteadyClock::now();
    if (send(client, payload, sizeof payload, 0) != static_cast<ssize_t>(sizeof payload)) continue;
    if (recv(client, answer, sizeof answer, 0) == static_cast<ssize_t>(sizeof payload)) {
      trips.push_back(millisecondsSince(sent) * 1e3);
    }
  }
  stop = true;
  echo.join();
  close(client);
  close(server);
  if (trips.empty()) throw std::runtime_error("the UDP echo never answered");
  return median(trips);
}

void BM_IrohDatagramRoundTripBesideUdp(benchmark::State& state) {
  if (const auto why = NamespacePair::unavailable()) return state.SkipWithError(why->c_str());
  double ours = 0;
  double udp = 0;
  try {
    NamespacePair pair;
    QuicServer server(pair);
    for (auto _ : state) {
      udp = udpRoundTripUs(pair);
      PeerProcess client(pair.inside(1, {peerProgram(), "datagrams", server.ticket, std::to_string(kRoundTrips),
                                         std::to_string(kDatagramSize), "--ping"}));
      const std::string rtt = clientLine(client, "rtt ", 120s);
      ours = static_cast<double>(std::stoll(peer::valueAfter(rtt, "p50_us").value_or("-1")));
      if (ours <= 0) throw std::runtime_error("no datagram came back: " + rtt);
      state.SetIterationTime(ours / 1e6);
      state.counters["answered"] = static_cast<double>(std::stoll(peer::valueAfter(rtt, "answered").value_or("0")));
    }
  } catch (const std::exception& error) {
    const std::string anchor = udp > 0 ? " (UDP anchor p50: " + std::to_string(udp) + " us)" : std::string();
    return state.SkipWithError((error.what() + anchor).c_str());
  }
  state.counters["p50_us"] = ours;
  state.counters["anchor_p50_us"] = udp;
  state.counters["per_anchor"] = ours / udp;
  state.counters["round_trips"] = kRoundTrips;
}
BENCHMARK(BM_IrohDatagramRoundTripBesideUdp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vessa::bench
