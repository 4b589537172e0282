#include "services/connection/iroh_socket_pump.h"

#include <optional>
#include <string>
#include <utility>

#include "core/async/task.h"
#include "services/connection/byte_socket_bridge.h"
#include "services/connection/iroh_ssh_socket.h"
#include "services/connection/socket_pump.h"

namespace vessa {
namespace {

// The peer's bytes to the SSH side; the peer's end becomes the end of what
// the SSH side reads.
Task<bool> irohToBridge(std::shared_ptr<IrohSSHSocket> socket, std::shared_ptr<ByteSocketBridge> bridge) {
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

Future<void> sendOnIroh(IrohSSHSocket& socket, std::string bytes) { return socket.write(std::move(bytes)); }

}  // namespace

Future<void> pumpIrohSocket(std::shared_ptr<IrohSSHSocket> socket, std::shared_ptr<ByteSocketBridge> bridge) {
  auto inbound = irohToBridge(socket, bridge);
  auto outbound = socket_pump::bridgeToPeer(socket, bridge, sendOnIroh);
  return socket_pump::endOf(socket_pump::bothWays(std::move(socket), std::move(bridge), std::move(inbound),
                                                  std::move(outbound)));
}

}  // namespace vessa
