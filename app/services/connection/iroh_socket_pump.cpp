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

Future<void> sendOnIroh(IrohSSHSocket& socket, std::string bytes) { return socket.write(std::move(bytes)); }

}  // namespace

Future<void> pumpIrohSocket(std::shared_ptr<IrohSSHSocket> socket, std::shared_ptr<ByteSocketBridge> bridge) {
  auto inbound = socket_pump::peerToBridge(bridge, [socket] { return socket->read(); });
  auto outbound = socket_pump::bridgeToPeer(socket, bridge, sendOnIroh);
  return socket_pump::endOf(socket_pump::bothWays(std::move(socket), std::move(bridge), std::move(inbound),
                                                  std::move(outbound)));
}

}  // namespace vessa
