// The connection, stream and datagram operations, on the worker thread.
// Each reads all its arguments first, so a malformed buffer fails before
// anything happens; those that wait (dial, openBi, acceptBi, write) answer
// their reply port themselves once they can.
#include <memory>
#include <string>
#include <string_view>

#include "iroh_native_interface.h"
#include "quic_dial.h"
#include "quic_limits.h"
#include "transport_library.h"
#include "udp_endpoint.h"

namespace vessa::transport {
namespace {

using namespace iroh_native;  // the operation numbers

ReplyWriter operationResult(const std::optional<Failure>& failure = std::nullopt) {
  ReplyWriter reply(ReplyAction::success);
  if (failure) return writeFailure(reply, *failure);
  return reply.absent();
}

uint64_t microsBetween(Timestamp from, Timestamp to) { return to > from ? (to - from) / 1000 : 0; }

}  // namespace

std::shared_ptr<QuicConnection> TransportLibrary::connectionArgument(Call& call) {
  return std::static_pointer_cast<QuicConnection>(handleArgument(call, HandleType::connection));
}

std::shared_ptr<BiStream> TransportLibrary::streamArgument(Call& call) {
  return std::static_pointer_cast<BiStream>(handleArgument(call, HandleType::biStream));
}

ReplyWriter TransportLibrary::performQuic(int32_t function, Call& call) {
  ArgumentReader& in = call.arguments;
  switch (function) {
    case kDial:
      return dial(call);
    case kAcceptBi:
    case kOpenBi: {
      const std::shared_ptr<QuicConnection> connection = connectionArgument(call);
      in.expectEnd();
      call.deferred = true;
      if (function == kOpenBi) {
        connection->openBi(call.replyPort);
      } else {
        connection->acceptBi(call.replyPort);
      }
      connection->settle(monotonicNow());
      return operationResult();
    }
    case kAllowRelayFallback: {
      // Every path is direct: there is nothing to fall back from.
      connectionArgument(call);
      in.boolean();
      in.expectEnd();
      return operationResult();
    }
    case kCloseConnection: {
      const std::shared_ptr<QuicConnection> connection = connectionArgument(call);
      in.expectEnd();
      connection->close(monotonicNow());
      return operationResult();
    }
    case kConnectionEvents:
    case kReadDatagrams: {
      const std::shared_ptr<QuicConnection> connection = connectionArgument(call);
      const int64_t sink = in.sinkPort();
      in.expectEnd();
      if (function == kConnectionEvents) {
        connection->connectionEvents(sink);
      } else {
        connection->readDatagrams(sink);
      }
      return operationResult();
    }
    case kDatagramStatus: {
      const std::shared_ptr<QuicConnection> connection = connectionArgument(call);
      in.expectEnd();
      return connection->datagramStatus();
    }
    case kSendDatagram: {
      const std::shared_ptr<QuicConnection> connection = connectionArgument(call);
      const std::span<const uint8_t> payload = in.bytes();
      in.expectEnd();
      ReplyWriter status = connection->sendDatagram(payload);
      connection->settle(monotonicNow());
      return status;
    }
    case kReadBytes: {
      const std::shared_ptr<BiStream> stream = streamArgument(call);
      const int64_t sink = in.sinkPort();
      in.expectEnd();
      stream->connection->readBytes(stream->id, sink);
      stream->connection->settle(monotonicNow());
      return operationResult();
    }
    case kWrite: {
      const std::shared_ptr<BiStream> stream = streamArgument(call);
      const std::span<const uint8_t> bytes = in.bytes();
      in.expectEnd();
      call.deferred = true;
      stream->connection->write(stream->id, bytes, call.replyPort);
      stream->connection->settle(monotonicNow());
      return operationResult();
    }
    case kCloseStream:
    case kDestroyStream:
    case kFinish:
    case kGrantRead: {
      const std::shared_ptr<BiStream> stream = streamArgument(call);
      in.expectEnd();
      QuicConnection& connection = *stream->connection;
      std::optional<Failure> failure;
      if (function == kCloseStream) failure = connection.closeStream(stream->id);
      if (function == kDestroyStream) failure = connection.destroyStream(stream->id);
      if (function == kFinish) failure = connection.finish(stream->id);
      if (function == kGrantRead) failure = connection.grantRead(stream->id);
      connection.settle(monotonicNow());
      return operationResult(failure);
    }
    default:
      throw MalformedArguments("there is no operation " + std::to_string(function));
  }
}

ReplyWriter TransportLibrary::dial(Call& call) {
  const std::shared_ptr<UdpEndpoint> endpoint = endpointArgument(call);
  const std::span<const uint8_t> ticketBytes = call.arguments.bytes();
  const uint32_t timeoutMs = call.arguments.u32();
  call.arguments.expectEnd();

  const Timestamp startedAt = monotonicNow();
  auto failed = [&](ErrorKind kind, const std::string& message) {
    return connectionResult(std::nullopt, nullptr, PathState::failed, Failure{kind, message},
                            microsBetween(startedAt, monotonicNow()), 0, 0);
  };
  if (!endpoint->isOpen()) return failed(ErrorKind::transportClosed, "the endpoint is closed");
  const std::string_view text(reinterpret_cast<const char*>(ticketBytes.data()), ticketBytes.size());
  const TicketParse parsed = parseNodeTicket(text);
  if (!parsed.ticket) return failed(ErrorKind::invalidSignal, parsed.problem);

  auto pending = std::make_shared<PendingDial>();
  pending->reply = call.replyPort;
  pending->nodeId = parsed.ticket->nodeId;
  for (const PeerAddress& address : alternateByFamily(parsed.ticket->addresses)) {
    if (const std::optional<PeerAddress> usable = endpoint->reachable(address)) pending->addresses.push_back(*usable);
  }
  if (pending->addresses.empty()) {
    return failed(ErrorKind::invalidSignal, "the ticket lists no address of a family this endpoint can reach");
  }
  pending->startedAt = startedAt;
  pending->resolvedAt = monotonicNow();
  pending->timeoutMs = timeoutMs;
  pending->deadline = startedAt + static_cast<Timestamp>(timeoutMs) * NGTCP2_MILLISECONDS;
  pending->nextAttemptAt = pending->resolvedAt;
  endpoint->dials().push_back(pending);
  call.deferred = true;
  serviceDial(*endpoint, pending, monotonicNow());
  return operationResult();
}

}  // namespace vessa::transport
