#pragma once

// How long the agent of a chat worked: its own turns, and the total with its
// background tasks and Claude sub-agents, whose intervals are kept per chat
// in a ledger so that a finished sub-agent is never read again.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/future.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "data/worktime/worktime_ledger_store.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/chat_session_key.h"
#include "domain/worktime/session_worktime.h"
#include "domain/worktime/session_worktime_ledger.h"

namespace vessa {

class RawTranscriptStore;

std::shared_ptr<WorktimeLedgerStore> buildWorktimeLedgerStore(Ref ref);
extern const Provider<WorktimeLedgerStore> worktimeLedgerStoreProvider;

// The chat's stored ledger; none when missing, damaged or unreadable, so the
// chat starts a new one.
Task<std::optional<WorktimeLedger>> loadWorktimeLedger(Ref ref, const ChatSessionKey& key);
extern const ProviderFamily<FutureProvider<std::optional<WorktimeLedger>>, ChatSessionKey> worktimeLedgerProvider;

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

// One read of a sub-agent transcript: from the store while a live follower
// keeps it current, else after syncing it with the host.
Task<SubagentWorktimeSource> readSubagentWorktimeSource(Ref ref, const ChatSessionKey& key);
extern const ProviderFamily<FutureProvider<SubagentWorktimeSource>, ChatSessionKey> subagentWorktimeSourceProvider;

// What the sub-agent worktime of one chat keeps between its recomputations.
struct SubagentWorktimeMemo {
  std::shared_ptr<const ChatSessionData> lastChat;
  std::map<std::string, std::optional<ToolStatus>> lastStatuses;
  std::optional<WorktimeLedger> workingLedger;
  std::optional<std::string> lastEncoded;
  // Ledger writes run one after another, in the order the ledger changed.
  Future<void> writeChain = Future<void>::fromValue();
};
extern const ProviderFamily<Provider<SubagentWorktimeMemo>, ChatSessionKey> subagentWorktimeMemoProvider;

// Sub-agent id -> its intervals, in the order the chat met the sub-agents.
using SubagentWorktimeIntervals = std::vector<std::pair<std::string, std::vector<WorktimeInterval>>>;

// A sealed sub-agent is taken from the ledger and never read again; the
// others are read while their tool call runs, and once after it stopped.
std::shared_ptr<const SubagentWorktimeIntervals> buildSubagentWorktimeIntervals(Ref ref, const ChatSessionKey& key);
extern const ProviderFamily<Provider<const SubagentWorktimeIntervals>, ChatSessionKey> subagentWorktimeIntervalsProvider;

// The chat's own and overall time, the turn still open counted up to its
// last activity.
SessionWorktime sessionWorktimeOf(const ChatSessionData& chat, const SubagentWorktimeIntervals& subagents);

// The chat's loading or error state until it has a value.
std::shared_ptr<const AsyncValue<SessionWorktime>> buildSessionWorktime(Ref ref, const ChatSessionKey& key);
extern const ProviderFamily<Provider<const AsyncValue<SessionWorktime>>, ChatSessionKey> sessionWorktimeProvider;

}  // namespace vessa
