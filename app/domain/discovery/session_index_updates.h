#pragma once

// How a refresh round moves a session index forward: listings queue the
// transcripts that changed, fetched refs are stored back, quiet working
// sessions are demoted, and a bounded batch is picked to fetch next.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "domain/discovery/agent_session_ref.h"
#include "domain/discovery/session_index.h"

namespace vessa {

struct FileFingerprint {
  std::int64_t mtimeMs = 0;
  std::int64_t size = -1;
};

inline constexpr std::size_t kFetchBatchMaxCount = 30;
inline constexpr std::int64_t kFetchBatchMaxBytes = 268435456;

// Queues changed files with reason fast; the same object when nothing queued.
SessionIndexPtr enqueueFromListing(const SessionIndexPtr& index, const std::vector<ListedFile>& listed,
                                   std::int64_t nowMs);
// A complete listing: missing files are dropped after 5 minutes. Returns the
// new index and the removed keys. With `listedAgents`, entries of other
// agents (whose listing did not finish or is partial) are kept as they are.
std::pair<SessionIndexPtr, std::set<std::string>> reconcileSessionIndex(
    const SessionIndexPtr& index, const std::vector<ListedFile>& listed, std::int64_t nowMs,
    const std::optional<std::set<AgentKind>>& listedAgents = std::nullopt);
SessionIndexPtr applyFetchedSessions(const SessionIndexPtr& index, const std::vector<AgentSessionRef>& refs,
                                     const std::map<std::string, FileFingerprint>& fingerprints = {},
                                     const std::map<std::string, TitleScan>& titleScans = {});
// `liveIds` absent: only the 15-minute rule applies.
SessionIndexPtr demoteStaleWorkingEntries(const SessionIndexPtr& index,
                                          const std::optional<std::set<std::string>>& liveIds, std::int64_t nowMs);
// At most 30 fetches and 256 MiB of known bytes (a larger first one alone).
std::vector<PendingFetch> selectFetchBatch(const std::vector<PendingFetch>& pending,
                                           const std::vector<std::string>& priorityIds);
std::int64_t sessionIndexHighWaterMs(const SessionIndex& index, AgentKind agent);

}  // namespace vessa
