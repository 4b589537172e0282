#include "state/worktime/session_worktime.h"

#include <exception>

#include "core/log.h"
#include "core/utf8.h"
#include "core/worker_pool.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/chat/agent_content_parse.h"
#include "domain/chat/raw_cache_manifest.h"
#include "state/app/core_providers.h"

namespace vessa {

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
    co_return SubagentWorktimeSource{.caughtUp = remoteSize == 0, .fetched = fetched};
  }
  std::string bytes = co_await store.readCachedRawRangeBytes(std::move(cacheKey), 0, cachedLength);
  const auto lastLineEnd = bytes.rfind('\n');
  if (lastLineEnd == std::string::npos) co_return SubagentWorktimeSource{.fetched = fetched};
  bytes.resize(lastLineEnd + 1);
  const auto processedLength = static_cast<std::int64_t>(bytes.size());
  auto parse = [text = std::move(bytes)] {
    return parseChatContent({.agent = AgentKind::claude,
                             .content = decodeUtf8Lenient(text),
                             .includeSidechain = true})
        .data;
  };
  const ChatSessionData parsed = co_await WorkerPool::shared().run(std::move(parse));
  SubagentWorktimeSource source{.caughtUp = remoteSize && processedLength >= *remoteSize,
                                .fetched = fetched,
                                .openStart = parsed.openTurnStart,
                                .openEnd = parsed.openTurnLastActivity,
                                .processedLength = processedLength};
  for (const WorktimeInterval& interval : *parsed.worktimeIntervals) {
    if (interval.kind == WorktimeKind::subagent) source.intervals.push_back(interval);
  }
  co_return source;
}

SessionWorktime sessionWorktimeOf(const ChatSessionData& chat, const SubagentWorktimeIntervals& subagents) {
  std::vector<WorktimeInterval> mainline;
  std::vector<WorktimeInterval> background;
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

}  // namespace vessa
