#pragma once

#include <cstdint>
#include <string>

#include "native_codec.h"

// The failure kinds and path states as the wire numbers them.
namespace vessa::transport {

enum class ErrorKind : int32_t {
  directReady,
  relayedOnly,
  cancelled,
  invalidSignal,
  authRejected,
  pathTimeout,
  udpBlocked,
  transportClosed,
  ffiPanic,
  unknown,
};

// The app reads a stream error's kind back by this name.
inline const char* errorKindName(ErrorKind kind) {
  static constexpr const char* kNames[] = {"directReady",   "relayedOnly", "cancelled",       "invalidSignal",
                                           "authRejected",  "pathTimeout", "udpBlocked",      "transportClosed",
                                           "ffiPanic",      "unknown"};
  const auto index = static_cast<int32_t>(kind);
  return index >= 0 && index < 10 ? kNames[index] : "unknown";
}

enum class PathState : int32_t { starting, relayedPending, directReady, closed, failed };

struct Failure {
  ErrorKind kind = ErrorKind::unknown;
  std::string message;
};

inline ReplyWriter& writeFailure(ReplyWriter& reply, const Failure& failure) {
  return reply.present().i32(static_cast<int32_t>(failure.kind)).text(failure.message);
}

// The error a stream sink gets for a transport failure, in the form the app
// parses back into a kind and a message.
inline ReplyWriter streamError(const Failure& failure) {
  ReplyWriter reply(ReplyAction::error);
  reply.text(std::string("vessalink-iroh-stream-v1:") + errorKindName(failure.kind) + ":" + failure.message);
  return reply;
}

}  // namespace vessa::transport
