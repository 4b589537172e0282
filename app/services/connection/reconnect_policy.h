#pragma once

#include "core/async/clock.h"

namespace vessa {

// The one place the connection's timings and limits are chosen.

// Back-off between failed attempts: base * 2^n, at most the ceiling.
inline constexpr Duration kReconnectBaseDelay = seconds(1);
inline constexpr Duration kReconnectMaxDelay = seconds(30);
// A loop that failed this many times in a row gives up until nudged; at the
// ceiling that is roughly half an hour of trying.
inline constexpr int kReconnectGiveUpAttempts = 60;
// From this attempt on the series counts as a long run (telemetry).
inline constexpr int kReconnectLongRunAttempts = 50;
// A link that dies sooner than this counts as flapping: the reconnect after
// it backs off like a failed attempt instead of going at once.
inline constexpr Duration kStableLinkLifetime = seconds(10);
// A link that lived this long starts a new series when it dies.
inline constexpr Duration kLongLivedLink = seconds(300);
// After a policy refusal the loop waits this long before it tries again.
inline constexpr Duration kPolicyCooldown = minutes(5);

// Liveness: a command "true" must come back within this limit.
inline constexpr Duration kLivenessProbeLimit = seconds(8);
// Keepalive probes of a connected SSH session.
inline constexpr Duration kKeepaliveInterval = seconds(30);

inline constexpr Duration kReadyHandleTimeout = seconds(35);
// Takeover participants get this long before the old handle closes.
inline constexpr Duration kTakeoverParticipantLimit = seconds(8);

}  // namespace vessa
