#pragma once

// Where a project's session list refresh stands: the attempt in flight, its
// phase, and how the last attempts ended.

#include <cstdint>
#include <map>
#include <optional>

#include "domain/session_list/project_key.h"

namespace vessa {

// Only `selected` may connect and wait for the host.
enum class SessionRefreshPriority { selected, adjacent, background };

enum class SessionRefreshPhase { idle, connecting, refreshing };

// Why a refresh could not reach or read the host.
enum class SessionListTransportFailure { closedTransport, hostNotConnected, other, timeout };

struct SessionRefreshStatus {
  // The attempt in flight; none while idle.
  std::optional<std::uint64_t> attemptId;
  std::optional<SessionListTransportFailure> lastFailure;
  std::optional<std::int64_t> lastSuccessAtMs;
  std::optional<std::uint64_t> lastSuccessAttemptId;
  bool lastSuccessChanged = false;
  bool lastSuccessManual = false;
  int lastSuccessNewSessions = 0;
  // The attempt in flight was asked for by the user.
  bool manual = false;
  SessionRefreshPhase phase = SessionRefreshPhase::idle;
  std::optional<std::int64_t> phaseSinceMs;
  std::optional<std::int64_t> startedAtMs;

  bool operator==(const SessionRefreshStatus&) const = default;
};

// Names one refresh attempt of one project. Whoever holds it owns the
// attempt: status calls with it count only while it is the project's current one.
struct SessionRefreshToken {
  std::uint64_t attemptId = 0;
  ProjectKey key;

  bool operator==(const SessionRefreshToken&) const = default;
};

using SessionRefreshStatuses = std::map<ProjectKey, SessionRefreshStatus>;

}  // namespace vessa
