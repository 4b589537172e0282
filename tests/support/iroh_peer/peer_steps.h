#pragma once

// The steps the peer program's commands are made of: one line of output per
// event, the waits on stdin and on time, and the transport calls each
// command starts with, each reporting its own failure as a line.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "services/connection/iroh_transport.h"

namespace vessa::peer {

using Transport = std::shared_ptr<IrohTransport>;
using Connection = std::shared_ptr<IrohConnectionHandle>;
using BiStream = std::shared_ptr<IrohBiStreamHandle>;

constexpr uint64_t kPatternSeed = 0x5eed;

// One line on stdout, flushed at once so the caller can react to it.
void say(const std::string& line);
std::string describe(const IrohTransportFailure& failure);
// `absent` names what is missing when there is not even a failure.
std::string describe(const std::optional<IrohTransportFailure>& failure, const char* absent);
const char* stateName(IrohTransportState state);

MonoTime now();
long long microsSince(MonoTime start);

// Completes when stdin reaches its end: the caller's way to stop a peer.
Future<void> stdinClosed();
Future<void> firstOf(const Future<void>& one, const Future<void>& other);

// True when `future` completes within `limit`, false when the limit comes first.
template <class T>
Task<bool> completesWithin(Future<T> future, Duration limit) {
  Completer<bool> outcome;
  future.onComplete([outcome] { outcome.tryComplete(true); });
  Timer expiry = Timer::oneShot(limit, [outcome] { outcome.tryComplete(false); });
  auto decided = outcome.future();
  co_return co_await decided;
}

// The connection keeps the endpoint it was dialled from.
struct Dialled {
  std::shared_ptr<IrohEndpointHandle> endpoint;
  Connection connection;
};

// None, after an "endpoint failed" line, when it does not start.
Task<std::shared_ptr<IrohEndpointHandle>> startEndpoint(Transport transport, int port, int onlineTimeoutMs);
// Prints "local <own node>", then "connected <node> ..." or "failed <kind> <message>".
Task<Dialled> dialTicket(Transport transport, std::string ticket, int timeoutMs);
// None, after an "openBi failed" line, when no stream opens.
Task<BiStream> openStream(Transport transport, Connection connection);
Task<void> closeConnection(Transport transport, Connection connection);
// One more chunk of the stream; a refused credit is reported, not retried.
void grantOne(const Transport& transport, const BiStream& stream);

}  // namespace vessa::peer
