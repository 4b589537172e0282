#pragma once

// Which projects' session lists a refresh tick renews first, and how they
// are cut into rounds that start together.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/session_list/project_key.h"

namespace vessa {

struct SessionRefreshCandidate {
  ProjectKey key;
  // Milliseconds since the epoch; 0 when unknown.
  std::int64_t lastActivityMs = 0;
  std::string projectId;

  bool operator==(const SessionRefreshCandidate&) const = default;
};

struct OrderedSessionRefreshCandidate {
  SessionRefreshCandidate candidate;
  // On the selected project's host within two places of it in the
  // navigation order (the selected one itself included).
  bool adjacent = false;

  bool operator==(const OrderedSessionRefreshCandidate&) const = default;
};

inline constexpr std::size_t kSessionRefreshBatchSize = 3;

// Adjacent ones first, then the most deferred, then the most recently active.
std::vector<OrderedSessionRefreshCandidate> orderSessionRefreshCandidates(
    const std::map<ProjectKey, int>& deferredCounts, const std::vector<SessionRefreshCandidate>& candidates,
    const std::vector<std::string>& projectOrder, const std::optional<ProjectKey>& selectedKey,
    const std::optional<std::string>& selectedProjectId);

// The selected key alone first, then the others in order, three at a time.
std::vector<std::vector<ProjectKey>> sessionRefreshBatches(const std::vector<ProjectKey>& orderedKeys,
                                                           const std::optional<ProjectKey>& selectedKey,
                                                           std::uint64_t round);

}  // namespace vessa
