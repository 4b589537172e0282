#pragma once

// The datagram side of one peer-to-peer connection, as the display session
// sends and receives its video datagrams over it. The QUIC socket's link is
// the one implementation; the display code holds this interface, made from
// that link by vdDatagramLinkOf, so it can be replaced in tests and the
// registry need know nothing of sockets.

#include <cstdint>
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "services/connection/iroh_transport.h"

namespace vessa {

namespace iroh_internal {
class IrohVdDatagramLink;
}

class VdDatagramLink {
 public:
  virtual ~VdDatagramLink() = default;

  // The id under which both ends know this connection's link.
  virtual const std::string& connectionId() const = 0;
  // Received datagrams; several listeners may watch. Errors of the
  // transport's reader arrive as error events.
  virtual Stream<IrohBytes> packets() = 0;
  // One value per path change: true when the path became direct.
  virtual Stream<bool> paths() = 0;
  virtual bool isDirect() const = 0;
  // Fails with the transport's error.
  virtual Future<IrohDatagramStatus> status() = 0;
  // Lets the connection go on over a relayed path; fails with the
  // transport's error (and then a pending relayed path ends the connection).
  virtual Future<void> enableRelayFallback() = 0;
  // Queues one datagram; a refused one comes back as the status's failure.
  virtual Future<IrohDatagramStatus> send(IrohBytes datagram) = 0;
};

// The display's view of a QUIC socket's link; the same link gives the same
// view for as long as a holder keeps it. Null for a null link.
std::shared_ptr<VdDatagramLink> vdDatagramLinkOf(const std::shared_ptr<iroh_internal::IrohVdDatagramLink>& link);

}  // namespace vessa
