#pragma once

// How long the agent of a chat worked: its own turns, and the total with its
// background tasks and Claude sub-agents, whose intervals are kept per chat
// in a ledger so that a finished sub-agent is never read again.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/providers.h"
#include "core/task.h"
#include "data/worktime/worktime_ledger_store.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/chat_session_key.h"
#include "domain/worktime/session_worktime.h"
#include "domain/worktime/session_worktime_ledger.h"

namespace vessa {

class RawTranscriptStore;

std::shared_ptr<WorktimeLedgerStore> buildWorktimeLedgerStore(Ref ref);
inline const Provider<WorktimeLedgerStore> worktimeLedgerStoreProvider("worktimeLedgerStore", buildWorktimeLedgerStore);

// The chat's stored ledger; none when missing, damaged or unreadable, so the
// chat starts a new one.
Task<std::optional<WorktimeLedger>> loadWorktimeLedger(Ref ref, const ChatSessionKey& key);
inline const ProviderFamily<FutureProvider<std::optional<WorktimeLedger>>, ChatSessionKey> worktimeLedgerProvider(
    "worktimeLedger", loadWorktimeLedger, {.autoDispose = true, .retry = noRetryPolicy});

// Ledger write failures only cost a rewrite at the next change.
Task<void> writeWorktimeLedgerBestEffort(std::shared_ptr<WorktimeLedgerStore> store, std::string cacheKey,
                                         std::string text);

// What one read of a sub-agent transcript found.
struct SubagentWorktimeSource {
  // The processed bytes reach the host file's size.
  bool caughtUp = false;
  // Reflects a successful read of the host state; otherwise the ledger's
  // entry is kept as it was.
  bool fetched = false;
  std::vector<WorktimeInterval> intervals;
  std::optional<Instant> openStart;
  std::optional<Instant> openEnd;
  std::int64_t processedLength = 0;
  bool operator==(const SubagentWorktimeSource&) const = default;
};

// The whole lines of the stored copy of a sub-agent transcript, parsed on a
// worker; a line still being written is left for the next read.
Task<SubagentWorktimeSource> readSubagentWorktimeCache(RawTranscriptStore& store, std::string cacheKey, bool fetched,
                                                       std::optional<std::int64_t> remoteSize = std::nullopt);

// Sub-agent id -> its intervals, in the order the chat met the sub-agents.
using SubagentWorktimeIntervals = std::vector<std::pair<std::string, std::vector<WorktimeInterval>>>;

// The chat's own and overall time, the turn still open counted up to its
// last activity.
SessionWorktime sessionWorktimeOf(const ChatSessionData& chat, const SubagentWorktimeIntervals& subagents);

}  // namespace vessa
