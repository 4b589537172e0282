#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/clock.h"

namespace vessa {

// policyBlocked: the route's policy refused this device (suspended service,
// relay policy); nudges are ignored until its cool-down has passed.
enum class ConnPhase { idle, connecting, connected, reconnecting, gaveUp, policyBlocked };

// The name used in logs and in "Host connection unavailable (phase: ...)".
std::string_view connPhaseName(ConnPhase phase);

struct ConnState {
  ConnPhase phase = ConnPhase::idle;
  // Failed attempts since the link was last up (0 while connected).
  int attempt = 0;
  // While waiting between attempts: how long the wait is.
  std::optional<Duration> nextRetryIn;
  // Why the last attempt failed or the link ended, for the user.
  std::optional<std::string> reason;
  // What the SSH layer said when the link ended.
  std::optional<std::string> disconnectReason;
  // The epoch of the handle installed last; see HostConnection::handleEpoch.
  std::uint64_t handleEpoch = 0;

  bool operator==(const ConnState&) const = default;
};

}  // namespace vessa
