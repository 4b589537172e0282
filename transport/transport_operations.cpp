// The endpoint and forward error correction operations a dispatched call
// runs, on the worker thread (the QUIC ones are in quic_operations.cpp).
// Each decodes all its arguments first, so a malformed buffer fails before
// anything happens, and returns the one reply of its call.
#include <sys/epoll.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "transport_failure.h"
#include "transport_library.h"
#include "udp_endpoint.h"
#include "video_fec.h"

namespace vessa::transport {
namespace {

using namespace iroh_native;  // the operation numbers

// Runs the endpoint and video error correction calls that runCall hands to perform on the worker
// thread. An operation reads its arguments in wire order, calls expectEnd, acts, and builds a
// reply whose slots the application reads by position. Expected failures fill a failure slot or
// become an error message, while other exceptions go up to runCall, which answers with a panic.
// Endpoints are shared with the worker's socket watch and the timers through weak references, so
// the handle registry decides how long they live.
ReplyWriter& failure(ReplyWriter& reply, ErrorKind kind, const std::string& message) {
  return writeFailure(reply, Failure{kind, message});
}

ReplyWriter operationResult() {
  ReplyWriter reply(ReplyAction::success);
  return reply.absent();
}

// For operations whose reply has no failure slot: the whole message is the error.
ReplyWriter errorText(const std::string& text) {
  ReplyWriter reply(ReplyAction::error);
  reply.text(text);
  return reply;
}

// The steady clock never runs backwards, so the difference cannot turn into a huge unsigned
// number.
uint64_t microsSince(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

// A port someone else holds, or one the system will not give, is the
// network refusing UDP here; anything else is not known to mean that.
ErrorKind bindFailureKind(const std::error_code& code) {
  // For example, a port already in use gives EADDRINUSE and so udpBlocked, while running out of
  // descriptors (EMFILE) gives unknown.
  switch (code.value()) {
    case EADDRINUSE:
    case EACCES:
    case EPERM:
    case EADDRNOTAVAIL:
      return ErrorKind::udpBlocked;
    default:
      return ErrorKind::unknown;
  }
}

}  // namespace

ReplyWriter TransportLibrary::perform(int32_t function, Call& call) {
  switch (function) {
    case kStartEndpoint:
      return startEndpoint(call);
    case kEndpointIdentity:
      return endpointIdentity(call);
    case kCloseEndpoint:
      return closeEndpoint(call);
    case kAcceptConnections:
      return acceptConnections(call);
    case kVideoFecEncode:
      return videoFecEncode(call);
    case kVideoFecDecode:
      return videoFecDecode(call);
    default:
      // This relies on the QUIC operation numbers forming one unbroken range from kAcceptBi to
      // kWrite.
      if (function >= kAcceptBi && function <= kWrite) return performQuic(function, call);
      throw MalformedArguments("there is no operation " + std::to_string(function));
  }
}

// Success and failure must write the same slots in the same order: handle, failure, port, the two
// times and the online flag.
ReplyWriter TransportLibrary::startEndpoint(Call& call) {
  // The endpoint is online once bound, so there is nothing to wait for.
  [[maybe_unused]] const uint32_t onlineTimeoutMs = call.arguments.u32();
  const uint16_t port = call.arguments.u16();
  call.arguments.expectEnd();

  const auto start = std::chrono::steady_clock::now();
  ReplyWriter reply(ReplyAction::success);
  try {
    std::shared_ptr<UdpEndpoint> endpoint = UdpEndpoint::bind(port);
    const uint64_t bindMicros = microsSince(start);
    endpoint->setKey(NodeKey::generate());
    TransportWorker* running = runningWorker();
    // Neither handler below catches this, so the caller gets a panic reply and the local endpoint
    // is destroyed.
    if (!running) throw std::runtime_error("the transport library is shutting down");
    // The worker keeps the callback, so a strong reference in it would hold the endpoint open
    // after its last handle went. An event that comes too late finds nothing to lock and does
    // nothing.
    std::weak_ptr<UdpEndpoint> watched = endpoint;
    running->watch(endpoint->fd(), EPOLLIN, [this, watched](uint32_t) {
      if (const std::shared_ptr<UdpEndpoint> open = watched.lock()) receivePackets(*open);
    });
    endpoints_.push_back(endpoint);
    const uint64_t onlineMicros = microsSince(start);
    // The estimate and port are read before adopt, which moves the pointer away.
    const int32_t estimate = endpoint->sizeEstimate();
    const uint16_t bound = endpoint->port();
    const uint64_t address = registry_.adopt(std::move(endpoint));
    return reply.present()
        .handle(address, estimate)
        .absent()
        .u16(bound)
        .u64(bindMicros)
        .u64(onlineMicros)
        .boolean(true);
  } catch (const std::system_error& error) {
    // The steps that raise these errors come before the first slot is written, so the reply is
    // still empty here.
    reply.absent();
    failure(reply, bindFailureKind(error.code()), error.what());
  } catch (const NodeKeyError& error) {
    reply.absent();
    failure(reply, ErrorKind::unknown, error.what());
  }
  // The first time is how long the failed attempt took; the port and the online time are zero.
  return reply.u16(0).u64(microsSince(start)).u64(0).boolean(false);
}

ReplyWriter TransportLibrary::endpointIdentity(Call& call) {
  const std::shared_ptr<UdpEndpoint> endpoint = endpointArgument(call);
  call.arguments.expectEnd();
  ReplyWriter reply(ReplyAction::success);
  // A handle can outlive its socket, so a live handle alone does not show that the endpoint is
  // open.
  if (!endpoint->isOpen()) return failure(reply.absent(), ErrorKind::transportClosed, "the endpoint is closed");
  return reply.present().text(endpoint->nodeId()).text(endpoint->ticket()).absent();
}

// Closes the socket but leaves the handle valid. When its last reference goes, retire runs
// closeAndNotify again.
ReplyWriter TransportLibrary::closeEndpoint(Call& call) {
  const std::shared_ptr<UdpEndpoint> endpoint = endpointArgument(call);
  call.arguments.expectEnd();
  closeAndNotify(*endpoint);
  return operationResult();
}

ReplyWriter TransportLibrary::acceptConnections(Call& call) {
  const std::shared_ptr<UdpEndpoint> endpoint = endpointArgument(call);
  const int64_t sink = call.arguments.sinkPort();
  call.arguments.expectEnd();
  if (endpoint->isOpen()) {
    endpoint->addAcceptSink(sink);
  } else {
    // closeAndNotify has already ended the sinks it knew, so one arriving afterwards is ended
    // here; otherwise it would wait forever.
    post(sink, ReplyWriter(ReplyAction::closeStream));
  }
  return operationResult();
}

ReplyWriter TransportLibrary::videoFecEncode(Call& call) {
  // The span points into the call's argument buffer, which dispatch keeps alive until the call has
  // run.
  const std::span<const uint8_t> frame = call.arguments.bytes();
  const uint8_t parityPercent = call.arguments.u8();
  call.arguments.expectEnd();
  std::vector<std::vector<uint8_t>> shards;
  try {
    // The qualifier selects the free function; the bare name would find this method instead.
    shards = transport::videoFecEncode(frame, parityPercent);
  } catch (const VideoFecError& error) {
    return errorText(error.what());
  }
  ReplyWriter reply(ReplyAction::success);
  // The count comes first so the reader knows how many shards follow.
  reply.u32(static_cast<uint32_t>(shards.size()));
  for (const auto& shard : shards) reply.bytes(shard);
  return reply;
}

ReplyWriter TransportLibrary::videoFecDecode(Call& call) {
  const std::vector<std::span<const uint8_t>> shards = call.arguments.byteLists();
  const std::vector<uint16_t> indices = call.arguments.u16List();
  const uint32_t frameLength = call.arguments.u32();
  const uint8_t parityPercent = call.arguments.u8();
  call.arguments.expectEnd();
  // The wire carries 16-bit indices, and the decoder is given 32-bit ones; widening loses nothing.
  const std::vector<uint32_t> wideIndices(indices.begin(), indices.end());
  std::vector<uint8_t> frame;
  try {
    frame = transport::videoFecDecode(shards, wideIndices, frameLength, parityPercent);
  } catch (const VideoFecError& error) {
    // Only the decoder's own error becomes an error message; malformed arguments have already
    // thrown above and end as a panic reply.
    return errorText(error.what());
  }
  ReplyWriter reply(ReplyAction::success);
  return reply.bytes(frame);
}

}  // namespace vessa::transport
