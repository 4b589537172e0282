#include "services/connection/iroh_socket_pump.h"

#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/async/async.h"
#include "core/async/task.h"
#include "services/connection/byte_socket_bridge.h"
#include "services/connection/iroh_ssh_socket.h"

namespace vessa {
namespace {

// Bounds what one direction holds: at most this many bridge reads (64 KiB
// each) wait in the socket for the stream.
constexpr std::size_t kWritesInFlight = 4;

// The peer's bytes to the SSH side; the peer's end becomes the end of what
// the SSH side reads.
Task<bool> peerToBridge(std::shared_ptr<IrohSSHSocket> socket, std::shared_ptr<ByteSocketBridge> bridge) {
  try {
    while (true) {
      auto reading = socket->read();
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

// The SSH side's bytes to the peer, a few chunks in flight so that the
// next read overlaps the stream's writes; the SSH side's end finishes the
// stream.
Task<bool> bridgeToPeer(std::shared_ptr<IrohSSHSocket> socket, std::shared_ptr<ByteSocketBridge> bridge) {
  std::deque<Future<void>> inFlight;
  try {
    while (true) {
      auto reading = bridge->read();
      std::optional<std::string> chunk = co_await std::move(reading);
      if (!chunk || socket->isClosing()) break;
      inFlight.push_back(socket->write(std::move(*chunk)));
      if (inFlight.size() >= kWritesInFlight) {
        auto oldest = std::move(inFlight.front());
        inFlight.pop_front();
        co_await oldest;
      }
    }
  } catch (...) {
    socket->destroy();
    co_return false;
  }
  if (!socket->isClosing()) socket->closeSink();
  co_return true;
}

Task<void> pumpBoth(std::shared_ptr<IrohSSHSocket> socket, std::shared_ptr<ByteSocketBridge> bridge) {
  auto inbound = peerToBridge(socket, bridge).start();
  auto outbound = bridgeToPeer(socket, bridge).start();
  // Whichever side breaks first takes the other down with it.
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

}  // namespace

Future<void> pumpIrohSocket(std::shared_ptr<IrohSSHSocket> socket, std::shared_ptr<ByteSocketBridge> bridge) {
  auto pumping = pumpBoth(std::move(socket), std::move(bridge)).start();
  Completer<void> ended;
  pumping.onComplete([ended]() mutable { ended.tryComplete(); });
  return ended.future();
}

}  // namespace vessa
