#pragma once

// Carries a QUIC socket's bytes to the plain socket that SSH (or the host
// listener) reads and writes: the socket's reads go into a byte-socket
// bridge, the bridge's reads go out on the socket. Each side waits for the
// other before it takes more, so a slow reader slows the peer down instead
// of filling memory.

#include <memory>

#include "core/async/future.h"

namespace vessa {

class ByteSocketBridge;
class IrohSSHSocket;

// Completes, never with an error, once both directions ended; the socket is
// then closed (gracefully when both sides ended cleanly) and the bridge too.
Future<void> pumpIrohSocket(std::shared_ptr<IrohSSHSocket> socket, std::shared_ptr<ByteSocketBridge> bridge);

}  // namespace vessa
