#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "node_ticket.h"
#include "quic_connection.h"
#include "transport_failure.h"

namespace vessa::transport {

// One dial: attempts to the ticket's addresses, a new one every spacing,
// until one completes its handshake, the peer answers with a refusal, or
// the time is up. Its one reply goes out when it is done.
struct PendingDial {
  int64_t reply = 0;
  std::string nodeId;
  std::vector<PeerAddress> addresses;
  std::size_t nextAddress = 0;
  Timestamp startedAt = 0;
  Timestamp resolvedAt = 0;
  Timestamp deadline = 0;
  Timestamp nextAttemptAt = 0;
  uint32_t timeoutMs = 0;
  std::vector<std::shared_ptr<QuicConnection>> attempts;
  std::optional<Failure> lastFailure;
  bool done = false;
};

// A ConnectionResult reply: the handle (address, size estimate) and the
// peer's node id when there are, the state, the failure, the three timings.
ReplyWriter connectionResult(std::optional<std::pair<uint64_t, int32_t>> handle, const std::string* nodeId,
                             PathState state, const std::optional<Failure>& failure, uint64_t resolveMicros,
                             uint64_t connectMicros, uint64_t directMicros);

}  // namespace vessa::transport
