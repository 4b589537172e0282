#pragma once

// What the byte pumps between a peer-to-peer route's socket and the plain
// socket SSH (or the host listener) reads and writes have in common: the
// SSH side's bytes go out with a few sends in flight, and the two
// directions end together.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/async/async.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "services/connection/byte_socket_bridge.h"

namespace vessa::socket_pump {

// Bounds what the SSH side's direction holds: at most this many bridge
// reads (64 KiB each) wait in the socket, so the next read overlaps the
// route's sends.
inline constexpr std::size_t kSendsInFlight = 4;

// The peer's bytes to the SSH side, each chunk from `next` (() ->
// Task<std::optional<std::string>>, none at the end); the peer's end becomes
// the end of what the SSH side reads. False when either side broke; the
// bridge is then closed.
template <class Next>
Task<bool> peerToBridge(std::shared_ptr<ByteSocketBridge> bridge, Next next) {
  try {
    while (true) {
      auto reading = next();
      std::optional<std::string> chunk = co_await std::move(reading);
      if (!chunk) break;
      auto writing = bridge->write(std::move(*chunk));
      co_await std::move(writing);
    }
  } catch (...) {
    bridge->close();
    co_return false;
  }
  bridge->closeWrite();
  co_return true;
}

// The SSH side's bytes to the peer through `send` (bytes -> Future<void>);
// the SSH side's end closes the socket's sending side. False when either
// side broke; the socket is then destroyed.
template <class Socket, class Send>
Task<bool> bridgeToPeer(std::shared_ptr<Socket> socket, std::shared_ptr<ByteSocketBridge> bridge, Send send) {
  std::deque<Future<void>> inFlight;
  bool broke = false;
  try {
    while (true) {
      auto reading = bridge->read();
      std::optional<std::string> chunk = co_await std::move(reading);
      if (!chunk || socket->isClosing()) break;
      inFlight.push_back(send(*socket, std::move(*chunk)));
      if (inFlight.size() >= kSendsInFlight) {
        auto oldest = std::move(inFlight.front());
        inFlight.pop_front();
        co_await oldest;
      }
    }
    while (!inFlight.empty()) {
      auto oldest = std::move(inFlight.front());
      inFlight.pop_front();
      co_await oldest;
    }
  } catch (...) {
    broke = true;
  }
  if (broke) {
    // The socket holds the failure; the other sends share it.
    for (const auto& pending : inFlight) (void)pending.error();
    socket->destroy();
    co_return false;
  }
  if (!socket->isClosing()) (void)socket->closeSink();
  co_return true;
}

// Runs both directions; whichever breaks first takes the other down with
// it. Then the socket is closed (gracefully when both ended cleanly) and the
// bridge too.
template <class Socket>
Task<void> bothWays(std::shared_ptr<Socket> socket, std::shared_ptr<ByteSocketBridge> bridge, Task<bool> inboundTask,
                    Task<bool> outboundTask) {
  auto inbound = std::move(inboundTask).start();
  auto outbound = std::move(outboundTask).start();
  auto first = firstOf(inbound, outbound);
  co_await std::move(first);
  const bool inboundBroke = inbound.isCompleted() && !inbound.value();
  const bool outboundBroke = outbound.isCompleted() && !outbound.value();
  if (inboundBroke || outboundBroke) {
    socket->destroy();
    bridge->close();
  }
  co_await inbound.settled();
  co_await outbound.settled();
  auto closing = socket->close();
  co_await closing.settled();
  bridge->close();
}

// Completes, never with an error, once `pumping` ended.
inline Future<void> endOf(Task<void> pumping) {
  auto running = std::move(pumping).start();
  Completer<void> ended;
  running.onComplete([ended]() mutable { ended.tryComplete(); });
  return ended.future();
}

}  // namespace vessa::socket_pump
