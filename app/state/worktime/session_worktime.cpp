/*
 * Works out how long a chat's agent was busy by joining the intervals parsed from the chat with
 * those of its sub-agent transcripts. The session provider watches the chat and the sub-agent
 * intervals; the latter come from one transcript read per unsealed sub-agent, with results kept in
 * the chat's ledger. A read syncs the stored copy with the host, or relies on a live follower,
 * then parses it on a worker. A per-chat memo carries the working ledger, last statuses and write
 * chain between recomputations. When a read fails, the ledger's entry stands.
 */
#include "state/worktime/session_worktime.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <string_view>

#include "core/base/log.h"
#include "core/text/utf8.h"
#include "core/async/worker_pool.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/chat/parsing/agent_content_parse.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "domain/discovery_claude/claude_session_meta.h"
#include "services/chat/raw_version_sync.h"
#include "services/connection/host_connection.h"
#include "state/app_core/core_providers.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "state/chat/chat_raw_follower.h"
#include "state/chat/chat_session_stream.h"
#include "state/chat/subagent_agent_ids.h"
#include "state/connection/connection_manager.h"

namespace vessa {
namespace {

constexpr std::int64_t kSubagentSyncBytes = 524288;
// Together with the first pass, one read makes at most 65 passes. A transcript still incomplete
// after that is not caught up and so stays unsealed.
constexpr int kSubagentFurtherPasses = 64;
constexpr Duration kSubagentConnectWait = seconds(20);

// A follower already keeps the store current; asking the host as well would
// only race it. Never creates one.
bool hasLiveFollower(const Ref& ref, const ChatSessionKey& key) {
  const auto follower = chatRawFollowerProvider(key);
  if (!ref.container().exists(follower)) return false;
  const auto live = ref.read(follower);
  // A follower that is disposed or has fallen back to polling does not count, so the reader then
  // syncs with the host itself.
  return live && !live->disposed() && !live->pollingFallback();
}

Task<RawSyncResult> syncSubagentOnce(RawTranscriptStore& store, const std::string& cacheKey, const std::string& path,
                                     const std::shared_ptr<SshHandle>& handle) {
  return syncCachedRawVersionOnce(store, cacheKey, path, handle, kSubagentSyncBytes, handle, std::nullopt,
                                  rawSyncTimeoutFor);
}

// The arguments are taken by value because the write goes on after the function that started it
// has returned. Waiting for the previous write first keeps an older ledger text from landing on
// top of a newer one.
Task<void> chainLedgerWrite(Future<void> previous, std::shared_ptr<WorktimeLedgerStore> store, std::string cacheKey,
                            std::string text) {
  co_await previous;
  co_await writeWorktimeLedgerBestEffort(std::move(store), std::move(cacheKey), std::move(text));
}

// "a1-b_2" passes, while "../x" fails on its first dot and an empty id is refused outright. The
// cast matters: std::isalnum is undefined for negative char values.
bool isPlainSubagentId(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

struct SubagentSource {
  std::string id;
  ChatSessionKey key;
  // Empty when no tool call in the chat names this sub-agent; that counts as not running when
  // sealing is decided.
  std::optional<ToolStatus> status;
};

// In the order the chat, then the meta files, then the ledger name them; a
// later tool call of the same sub-agent gives its status.
std::vector<SubagentSource> subagentSourcesOf(const ChatSessionKey& key, const ChatSessionData* chat,
                                              const SubagentMeta* meta, const WorktimeLedger& ledger) {
  std::vector<SubagentSource> sources;
  // The first mention of an id fixes its place in the list. Tool calls pass replace as true, the
  // meta files and the ledger as false: an id the chat reports as running keeps that status when
  // the meta files name it again without one.
  const auto put = [&](const std::string& id, std::optional<ToolStatus> status, bool replace) {
    // The id names a file beside the transcript: nothing that leaves its folder.
    if (!isPlainSubagentId(id)) return;
    for (SubagentSource& source : sources) {
      if (source.id != id) continue;
      if (replace) source.status = status;
      return;
    }
    sources.push_back({id, {AgentKind::claude, claudeSubagentTranscriptPath(key.filePath, id), key.hostId}, status});
  };
  if (chat) {
    for (const ChatBlockPtr& block : *chat->blocks) {
      const auto* tool = block->as<ToolCallBlock>();
      if (!tool || tool->kind != ToolKind::subagent) continue;
      // A tool call that does not carry the agent id yet is matched through the meta files by its
      // own id. If that fails too, the id stays empty and put drops it.
      std::string id = tool->agentId.value_or("");
      if (id.empty() && meta) {
        if (const auto found = meta->ids.find(tool->id); found != meta->ids.end()) id = found->second;
      }
      put(id, tool->status, true);
    }
  }
  if (meta) {
    for (const auto& [toolUseId, id] : meta->ids) put(id, std::nullopt, false);
  }
  // Ids from the ledger keep sub-agents counted while the chat or the meta files have not loaded.
  for (const auto& [id, entry] : ledger.sources) put(id, std::nullopt, false);
  return sources;
}

}  // namespace

std::shared_ptr<WorktimeLedgerStore> buildWorktimeLedgerStore(Ref ref) {
  return std::make_shared<WorktimeLedgerStore>(WorktimeLedgerStore::in(*ref.watch(pathProviderProvider)));
}

Task<std::optional<WorktimeLedger>> loadWorktimeLedger(Ref ref, const ChatSessionKey& key) {
  const std::string cacheKey = chatCacheKey(key.agent, key.filePath, key.hostId);
  auto store = ref.read(worktimeLedgerStoreProvider);
  try {
    const auto text = co_await store->readWorktimeLedger(cacheKey);
    if (!text) co_return std::nullopt;
    co_return decodeWorktimeLedger(*text);
  } catch (const std::exception& error) {
    // The failure is returned as an ordinary empty value, which buildSubagentWorktimeIntervals
    // turns into a fresh ledger.
    logFailure("chat", "reading the worktime ledger of " + key.filePath, error.what());
    co_return std::nullopt;
  }
}

Task<void> writeWorktimeLedgerBestEffort(std::shared_ptr<WorktimeLedgerStore> store, std::string cacheKey,
                                         std::string text) {
  try {
    co_await store->writeWorktimeLedger(std::move(cacheKey), std::move(text));
  } catch (const std::exception& error) {
    logFailure("chat", "writing a worktime ledger (rewritten at the next change)", error.what());
  }
}

Task<SubagentWorktimeSource> readSubagentWorktimeCache(RawTranscriptStore& store, std::string cacheKey, bool fetched,
                                                       std::optional<std::int64_t> remoteSize) {
  const std::int64_t cachedLength = co_await store.cachedRawLength(cacheKey);
  if (cachedLength == 0) {
    // An empty copy is caught up only if the host file is known to be empty too; an absent
    // remoteSize never equals 0.
    co_return SubagentWorktimeSource{.caughtUp = remoteSize == 0, .fetched = fetched};
  }
  std::string bytes = co_await store.readCachedRawRangeBytes(std::move(cacheKey), 0, cachedLength);
  const auto lastLineEnd = bytes.rfind('\n');
  if (lastLineEnd == std::string::npos) co_return SubagentWorktimeSource{.fetched = fetched};
  // Cuts off the unfinished last line. For the four bytes "a\nbc" the line end is at 1, so two
  // bytes remain; against a host size of 4 the result is not caught up, and the rest is read
  // later.
  bytes.resize(lastLineEnd + 1);
  // Must be taken before the bytes are moved into the parse closure, which owns them while the
  // worker runs.
  const auto processedLength = static_cast<std::int64_t>(bytes.size());
  auto parse = [text = std::move(bytes)] {
    return parseChatContent({.agent = AgentKind::claude,
                             .content = decodeUtf8Lenient(text),
                             .includeSidechain = true})
        .data;
  };
  const ChatSessionData parsed = co_await WorkerPool::shared().run(std::move(parse));
  // Without a remoteSize this stays false, so a read made under a live follower never seals an
  // entry.
  SubagentWorktimeSource source{.caughtUp = remoteSize && processedLength >= *remoteSize,
                                .fetched = fetched,
                                .openStart = parsed.openTurnStart,
                                .openEnd = parsed.openTurnLastActivity,
                                .processedLength = processedLength};
  // Other kinds of interval in the sub-agent's transcript are left out of its time.
  for (const WorktimeInterval& interval : *parsed.worktimeIntervals) {
    if (interval.kind == WorktimeKind::subagent) source.intervals.push_back(interval);
  }
  co_return source;
}

Task<SubagentWorktimeSource> readSubagentWorktimeSource(Ref ref, const ChatSessionKey& key) {
  const std::string cacheKey = chatCacheKey(key.agent, key.filePath, key.hostId);
  auto store = ref.read(rawTranscriptStoreProvider);
  auto connections = ref.read(connectionManagerProvider);
  try {
    const std::int64_t cached = co_await store->cachedRawLength(cacheKey);
    // The provider may have been disposed during any suspension, so mounted is checked again
    // before ref is used after a wait.
    if (!ref.mounted()) co_return SubagentWorktimeSource{};
    if (hasLiveFollower(ref, key)) {
      const RawCacheState state = co_await store->readCachedRawState(cacheKey);
      // The stored copy lacks the beginning of the transcript, so intervals parsed from it would
      // be incomplete. The result is left unfetched, which keeps the ledger's entry.
      if (state.startOffset != 0) co_return SubagentWorktimeSource{.processedLength = state.startOffset};
      // An empty store is passed as not fetched, so that it cannot replace known intervals in the
      // ledger with none.
      co_return co_await readSubagentWorktimeCache(*store, cacheKey, cached > 0);
    }
    const auto connection = co_await connections->get(key.hostId);
    auto handle = connection ? connection->currentHandle() : nullptr;
    // A chat shown from its stored copy asks before the link is up; a
    // finished sub-agent is asked only once, so wait for the link.
    if (!handle && connection) {
      const bool connected = co_await connection->waitConnected(kSubagentConnectWait);
      if (connected) handle = connection->currentHandle();
    }
    if (!ref.mounted()) co_return SubagentWorktimeSource{};
    // No link means nothing was learned about the host file, so the result is unfetched and the
    // ledger's entry stands.
    if (!handle) co_return SubagentWorktimeSource{.processedLength = cached};
    RawSyncResult pass = co_await syncSubagentOnce(*store, cacheKey, key.filePath, handle);
    if (!pass.size) co_return SubagentWorktimeSource{.processedLength = cached};
    std::int64_t hostSize = *pass.size;
    // Each pass may bring only part of the file. The loop stops when the copy reaches the host
    // size, when a pass brings no bytes, when the provider is gone or when a live follower has
    // taken over.
    for (int further = 0; further < kSubagentFurtherPasses && pass.bytesReceived > 0; ++further) {
      if (!ref.mounted() || hasLiveFollower(ref, key)) break;
      const RawCacheState state = co_await store->readCachedRawState(cacheKey);
      if (state.endOffset >= hostSize) break;
      pass = co_await syncSubagentOnce(*store, cacheKey, key.filePath, handle);
      // A pass that reports no size keeps the last known one, so the caught-up test still has
      // something to compare with.
      hostSize = pass.size.value_or(hostSize);
    }
    // Counts as fetched even if the loop stopped early; the comparison with hostSize then keeps a
    // partial copy from being sealed.
    co_return co_await readSubagentWorktimeCache(*store, cacheKey, true, hostSize);
  } catch (const std::exception& error) {
    logFailure("chat", "reading the worktime of sub-agent " + key.filePath, error.what());
    co_return SubagentWorktimeSource{};
  }
}

std::shared_ptr<const SubagentWorktimeIntervals> buildSubagentWorktimeIntervals(Ref ref, const ChatSessionKey& key) {
  static const auto none = std::make_shared<const SubagentWorktimeIntervals>();
  // A sub-agent's own transcript gets no nested sub-agent time, and only Claude chats have these
  // transcripts here.
  if (key.agent != AgentKind::claude || isClaudeSubagentPath(key.filePath)) return none;
  const auto stored = ref.watch(worktimeLedgerProvider(key));
  auto memo = ref.watch(subagentWorktimeMemoProvider(key));
  // The stored ledger is taken once. From then on the memo's copy is the current one, updated in
  // place and written back, so later values of the stored ledger are ignored.
  if (!memo->workingLedger) {
    const auto* read = stored.valueOrNull();
    // A null pointer means the ledger has not loaded yet; a loaded but empty optional means there
    // is none, and an empty ledger is used.
    if (!read) return none;
    memo->workingLedger = read->value_or(WorktimeLedger{});
  }
  // The starting text to compare with, so that a ledger that reads back unchanged is not written
  // again.
  if (!memo->lastEncoded) memo->lastEncoded = encodeWorktimeLedger(*memo->workingLedger);
  WorktimeLedger& ledger = *memo->workingLedger;

  const auto chat = ref.watch(chatSessionProvider(key)).sharedValue();
  const auto meta = ref.watch(subagentAgentIdsProvider(TranscriptKey{key.filePath, key.hostId})).sharedValue();
  const std::vector<SubagentSource> sources = subagentSourcesOf(key, chat.get(), meta.get(), ledger);

  // A running sub-agent's transcript grows with the chat; once more after it
  // stopped, to read its end.
  if (chat && chat != memo->lastChat) {
    const bool hadChat = memo->lastChat != nullptr;
    memo->lastChat = chat;
    for (const SubagentSource& source : sources) {
      // With the first chat data there is no earlier read to refresh; the loop below starts the
      // first one.
      if (!hadChat) break;
      const auto last = memo->lastStatuses.find(source.id);
      // For statuses running, completed, completed over three chat updates, the second still
      // invalidates because the last one was running, and the third does not.
      const bool wasRunning = last != memo->lastStatuses.end() && last->second == ToolStatus::running;
      if (source.status == ToolStatus::running || wasRunning) ref.invalidate(subagentWorktimeSourceProvider(source.key));
    }
  }
  // Replaced only after the comparison above, which needs the statuses of the previous
  // recomputation.
  memo->lastStatuses.clear();
  for (const SubagentSource& source : sources) memo->lastStatuses[source.id] = source.status;

  auto result = std::make_shared<SubagentWorktimeIntervals>();
  bool ledgerChanged = false;
  for (const SubagentSource& source : sources) {
    const WorktimeLedgerEntry* entry = ledger.find(source.id);
    // A sealed entry skips the watch altogether, so its transcript is not read.
    if (!entry || !entry->sealed) {
      const auto read = ref.watch(subagentWorktimeSourceProvider(source.key));
      if (const auto* value = read.valueOrNull(); value && value->fetched) {
        std::vector<WorktimeInterval> intervals = value->intervals;
        // The open turn goes into the result but not into the ledger, which gets only the closed
        // intervals, since its end still moves. A pair whose end lies before its start is dropped.
        if (value->openStart && value->openEnd && !(*value->openEnd < *value->openStart)) {
          intervals.push_back({*value->openStart, *value->openEnd, WorktimeKind::subagent, "open-" + source.id});
        }
        result->emplace_back(source.id, std::move(intervals));
        // A value kept while its re-read runs may predate the sub-agent's
        // last lines: sealing it would never read them.
        ledger.put(source.id, {.processedLength = value->processedLength,
                               .sealed = source.status != ToolStatus::running && value->caughtUp && !read.isLoading(),
                               .intervals = value->intervals});
        ledgerChanged = true;
        continue;
      }
      entry = ledger.find(source.id);
    }
    // A sub-agent with neither a fetched read nor a ledger entry is missing from the result until
    // one of them exists.
    if (entry) result->emplace_back(source.id, entry->intervals);
  }

  if (ledgerChanged) {
    std::string text = encodeWorktimeLedger(ledger);
    // ledgerChanged only tells that an entry was put, perhaps with the same content; comparing the
    // encoded texts decides whether to write.
    if (text != memo->lastEncoded) {
      // Set before the write ends, so a failed write is not repeated until the ledger's text
      // differs again.
      memo->lastEncoded = text;
      memo->writeChain = chainLedgerWrite(memo->writeChain, ref.read(worktimeLedgerStoreProvider),
                                          chatCacheKey(key.agent, key.filePath, key.hostId), std::move(text))
                             .start();
    }
  }
  return result;
}

SessionWorktime sessionWorktimeOf(const ChatSessionData& chat, const SubagentWorktimeIntervals& subagents) {
  std::vector<WorktimeInterval> mainline;
  std::vector<WorktimeInterval> background;
  // Sub-agent intervals in the chat's own list are passed over, because that time comes from the
  // subagents argument.
  for (const WorktimeInterval& interval : *chat.worktimeIntervals) {
    if (interval.kind == WorktimeKind::mainline) mainline.push_back(interval);
    if (interval.kind == WorktimeKind::background) background.push_back(interval);
  }
  if (chat.openTurnStart && chat.openTurnLastActivity && !(*chat.openTurnLastActivity < *chat.openTurnStart)) {
    mainline.push_back({*chat.openTurnStart, *chat.openTurnLastActivity, WorktimeKind::mainline, "open-mainline"});
  }
  std::vector<WorktimeInterval> subagent;
  for (const auto& [id, intervals] : subagents) subagent.insert(subagent.end(), intervals.begin(), intervals.end());
  return aggregateWorktime(background, mainline, subagent);
}

std::shared_ptr<const AsyncValue<SessionWorktime>> buildSessionWorktime(Ref ref, const ChatSessionKey& key) {
  const auto chat = ref.watch(chatSessionProvider(key));
  const auto subagents = ref.watch(subagentWorktimeIntervalsProvider(key));
  // A chat that still holds a value while it reloads or after an error goes on showing the time of
  // that value.
  if (!chat.hasValue()) {
    return std::make_shared<const AsyncValue<SessionWorktime>>(
        chat.hasError() ? AsyncValue<SessionWorktime>::error(chat.error()) : AsyncValue<SessionWorktime>::loading());
  }
  // Sub-agents that are still being read do not hold the result back; the total is computed again
  // when their intervals arrive.
  return std::make_shared<const AsyncValue<SessionWorktime>>(
      AsyncValue<SessionWorktime>::data(sessionWorktimeOf(*chat.valueOrNull(), *subagents)));
}

const Provider<WorktimeLedgerStore> worktimeLedgerStoreProvider("worktimeLedgerStore", buildWorktimeLedgerStore);
const ProviderFamily<FutureProvider<std::optional<WorktimeLedger>>, ChatSessionKey> worktimeLedgerProvider(
    "worktimeLedger", loadWorktimeLedger, {.autoDispose = true, .retry = noRetryPolicy});
const ProviderFamily<FutureProvider<SubagentWorktimeSource>, ChatSessionKey> subagentWorktimeSourceProvider(
    "subagentWorktimeSource", readSubagentWorktimeSource, {.autoDispose = true, .retry = noRetryPolicy});
// Starts empty for each chat; buildSubagentWorktimeIntervals then fills the shared object in
// place.
const ProviderFamily<Provider<SubagentWorktimeMemo>, ChatSessionKey> subagentWorktimeMemoProvider(
    "subagentWorktimeMemo", [](Ref, const ChatSessionKey&) { return std::make_shared<SubagentWorktimeMemo>(); },
    {.autoDispose = true});
const ProviderFamily<Provider<const SubagentWorktimeIntervals>, ChatSessionKey> subagentWorktimeIntervalsProvider("subagentWorktimeIntervals", buildSubagentWorktimeIntervals,
                                      {.autoDispose = true});
const ProviderFamily<Provider<const AsyncValue<SessionWorktime>>, ChatSessionKey> sessionWorktimeProvider(
    "sessionWorktime", buildSessionWorktime, {.autoDispose = true});

}  // namespace vessa
