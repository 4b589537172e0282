/*
 * Moves an immutable session index from one refresh round to the next. Listings are compared with
 * the stored entries and fill the pending queue, a batch is picked from that queue, and the refs
 * fetched for it are stored back while their queue items are dropped. A function works on copies
 * and returns a new index; enqueueing and demotion return the input pointer when they changed
 * nothing. The one state kept between calls is a process-wide memo of entries already asked for
 * their missing model. It goes by entry object, so code that replaces an entry decides whether the
 * mark moves along.
 */
#include "domain/discovery/session_index_updates.h"

#include <algorithm>
#include <unordered_map>

namespace vessa {
namespace {

// Five minutes, counted from the listing that first missed the file.
constexpr std::int64_t kMissingGraceMs = 300000;
// Fifteen minutes without a prompt, reply or other recorded activity.
constexpr std::int64_t kStaleWorkingMs = 900000;
// Six minutes; shorter than the general limit because absence from the live set is further
// evidence that the session ended.
constexpr std::int64_t kGoneFromLiveSetMs = 360000;

// Entries whose missing-model refetch was queued once. Keyed by the entry
// object: an index read back from storage asks again. Main loop only.
class MissingModelMemo {
 public:
  // The raw address alone proves nothing, since a new entry may be allocated where a freed one
  // stood. The weak pointer must still lead to this very object.
  bool contains(const SessionIndexEntryPtr& entry) {
    const auto found = marked_.find(entry.get());
    return found != marked_.end() && !found->second.expired() && found->second.lock() == entry;
  }
  void mark(const SessionIndexEntryPtr& entry) {
    // Only expired marks are dropped, so the map may stay above 4096 while that many marked
    // entries are alive.
    if (marked_.size() > 4096) {
      std::erase_if(marked_, [](const auto& item) { return item.second.expired(); });
    }
    // Assignment, not insertion, so a dead mark at a reused address is overwritten.
    marked_[entry.get()] = entry;
  }

 private:
  std::unordered_map<const SessionIndexEntry*, std::weak_ptr<const SessionIndexEntry>> marked_;
};

MissingModelMemo& missingModelMemo() {
  static MissingModelMemo memo;
  return memo;
}

// Only asks the memo. The caller has to mark the entry when it queues the fetch, or each later
// listing would queue it again.
bool needsMissingModelRefetch(const SessionIndexEntryPtr& entry) {
  return entry->ref.agent != AgentKind::grok && !entry->ref.model && !missingModelMemo().contains(entry);
}

bool unchanged(const ListedFile& file, const SessionIndexEntry& entry) {
  if (entry.mtimeMs != file.mtimeMs) return false;
  // A negative listed size means unknown, and then mtime and path decide: size -1 against a stored
  // 2048 counts as unchanged.
  if (file.size >= 0 && file.size != entry.size) return false;
  if (entry.ref.filePath != file.path) return false;
  // A codex title can change in the listing while the file's own facts stay the same.
  if (file.agent == AgentKind::codex && file.title && entry.ref.title != file.title) return false;
  return true;
}

using PendingMap = std::unordered_map<std::string, PendingFetch>;

PendingMap pendingByKey(const std::vector<PendingFetch>& pending) {
  PendingMap map;
  for (const PendingFetch& fetch : pending) map.insert_or_assign(fetch.key(), fetch);
  return map;
}

// Queueing a key again refreshes path, mtime and size but keeps the first reason and time, so a
// file that keeps changing does not lose its place. A backfill with seenAtMs 3 that is listed
// again as fast remains a backfill at 3.
void queue(PendingMap& pending, const ListedFile& file, PendingReason reason, std::int64_t nowMs) {
  PendingFetch fetch{.agent = file.agent,
                     .piFlavor = file.piFlavor,
                     .piConfigRoot = file.piConfigRoot,
                     .id = file.id,
                     .path = file.path,
                     .mtimeMs = file.mtimeMs,
                     .size = file.size,
                     .reason = reason,
                     .seenAtMs = nowMs};
  const std::string key = file.key();
  if (const auto found = pending.find(key); found != pending.end()) {
    fetch.reason = found->second.reason;
    fetch.seenAtMs = found->second.seenAtMs;
  }
  pending.insert_or_assign(key, std::move(fetch));
}

std::vector<PendingFetch> sortedPending(const PendingMap& map) {
  std::vector<PendingFetch> pending;
  pending.reserve(map.size());
  for (const auto& [key, fetch] : map) pending.push_back(fetch);
  // The map has no order of its own; the key breaks ties so that equal times give the same queue
  // on every run.
  std::sort(pending.begin(), pending.end(), [](const PendingFetch& a, const PendingFetch& b) {
    return a.seenAtMs != b.seenAtMs ? a.seenAtMs < b.seenAtMs : a.key() < b.key();
  });
  return pending;
}

// The later of the two instants, or none when the ref has neither.
std::optional<std::int64_t> laterEpochMs(const AgentSessionRef& ref) {
  std::optional<std::int64_t> later;
  for (const auto& instant : {ref.updatedAt, ref.activityAt}) {
    if (instant && (!later || instant->millisecondsSinceEpoch() > *later)) later = instant->millisecondsSinceEpoch();
  }
  return later;
}

}  // namespace

// Entries absent from the listing are ignored here, so a partial listing can be passed; only
// reconciling treats absence as a sign of deletion.
SessionIndexPtr enqueueFromListing(const SessionIndexPtr& index, const std::vector<ListedFile>& listed,
                                   std::int64_t nowMs) {
  PendingMap pending = pendingByKey(index->pending);
  bool queued = false;
  for (const ListedFile& file : listed) {
    const SessionIndexEntryPtr entry = index->entries.find(file.key());
    if (!entry || !unchanged(file, *entry)) {
      queue(pending, file, PendingReason::fast, nowMs);
      queued = true;
    } else if (needsMissingModelRefetch(entry)) {
      missingModelMemo().mark(entry);
      queue(pending, file, PendingReason::fast, nowMs);
      queued = true;
    }
  }
  if (!queued) return index;
  auto next = std::make_shared<SessionIndex>(SessionIndex{index->entries, sortedPending(pending)});
  return next;
}

std::pair<SessionIndexPtr, std::set<std::string>> reconcileSessionIndex(
    const SessionIndexPtr& index, const std::vector<ListedFile>& listed, std::int64_t nowMs,
    const std::optional<std::set<AgentKind>>& listedAgents) {
  std::unordered_map<std::string, const ListedFile*> listing;
  // Holds pointers into `listed`, which outlives the map. For a repeated key the last file wins.
  for (const ListedFile& file : listed) listing.insert_or_assign(file.key(), &file);
  PendingMap pending = pendingByKey(index->pending);
  std::set<std::string> removed;
  SessionIndexEntries entries;
  for (const auto& [key, entry] : index->entries.items()) {
    // No listing was completed for this agent, so absence says nothing and the missing clock must
    // not start.
    if (listedAgents && !listedAgents->contains(entry->ref.agent)) {
      entries.put(key, entry);
      continue;
    }
    const auto found = listing.find(key);
    if (found == listing.end()) {
      // The first miss only starts the clock. A file missed at 1000000 is kept up to and including
      // 1300000 and removed by a listing at 1300001.
      if (!entry->missingSinceMs) {
        SessionIndexEntry copy = *entry;
        copy.missingSinceMs = nowMs;
        entries.put(key, std::make_shared<const SessionIndexEntry>(std::move(copy)));
      } else if (nowMs - *entry->missingSinceMs <= kMissingGraceMs) {
        entries.put(key, entry);
      } else {
        removed.insert(key);
        // Without this the queue would go on asking for a transcript that is gone.
        pending.erase(key);
      }
      continue;
    }
    const ListedFile& file = *found->second;
    SessionIndexEntryPtr kept = entry;
    // The file is back, or the listing disagrees about a codex session's origin. Otherwise the
    // same entry object is kept, which also keeps its mark in the memo.
    if (entry->missingSinceMs ||
        (file.agent == AgentKind::codex && file.spawnedByAgent != entry->ref.spawnedByAgent)) {
      SessionIndexEntry copy = *entry;
      copy.missingSinceMs.reset();
      if (file.agent == AgentKind::codex) copy.ref = copy.ref.withSpawnedByAgent(file.spawnedByAgent);
      kept = std::make_shared<const SessionIndexEntry>(std::move(copy));
    }
    entries.put(key, kept);
    if (!unchanged(file, *entry)) {
      queue(pending, file, PendingReason::reconcile, nowMs);
    } else if (needsMissingModelRefetch(kept)) {
      // Marks `kept` rather than `entry`, because that is the object the next round will find in
      // the index.
      missingModelMemo().mark(kept);
      queue(pending, file, PendingReason::reconcile, nowMs);
    }
  }
  for (const ListedFile& file : listed) {
    // Files the index has never held. Their entries appear only once a fetch is applied.
    if (!index->entries.find(file.key())) queue(pending, file, PendingReason::reconcile, nowMs);
  }
  auto next = std::make_shared<SessionIndex>(SessionIndex{std::move(entries), sortedPending(pending)});
  return {next, removed};
}

SessionIndexPtr applyFetchedSessions(const SessionIndexPtr& index, const std::vector<AgentSessionRef>& refs,
                                     const std::map<std::string, FileFingerprint>& fingerprints,
                                     const std::map<std::string, TitleScan>& titleScans) {
  SessionIndexEntries entries = index->entries;
  const PendingMap pending = pendingByKey(index->pending);
  std::set<std::string> fetchedKeys;
  // `entries` is updated as the loop runs, so a second ref with the same key is merged with the
  // first one's result.
  for (const AgentSessionRef& fetched : refs) {
    const std::string key = fetched.indexKey();
    fetchedKeys.insert(key);
    const SessionIndexEntryPtr existing = entries.find(key);
    const auto pendingFetch = pending.find(key);
    const auto fingerprint = fingerprints.find(key);
    AgentSessionRef ref = fetched;
    if (existing) {
      // A fetch that found no model or title must not erase one found earlier.
      if (!ref.model && existing->ref.model) ref.model = existing->ref.model;
      if (!ref.title && existing->ref.title) ref.title = existing->ref.title;
      // For codex the flag follows the listing during reconciling, so an old true value is not
      // carried over here.
      if (ref.agent != AgentKind::codex && !ref.spawnedByAgent && existing->ref.spawnedByAgent) {
        ref.spawnedByAgent = true;
      }
    }
    SessionIndexEntry entry{.ref = std::move(ref)};
    // Best source first: the caller's fingerprint, then what was queued, then the old entry. The
    // next listing is compared with these facts, so leaving them at their defaults would make the
    // file look changed and queue it again.
    if (fingerprint != fingerprints.end()) {
      entry.mtimeMs = fingerprint->second.mtimeMs;
      entry.size = fingerprint->second.size;
    } else if (pendingFetch != pending.end()) {
      entry.mtimeMs = pendingFetch->second.mtimeMs;
      entry.size = pendingFetch->second.size;
    } else if (existing) {
      entry.mtimeMs = existing->mtimeMs;
      entry.size = existing->size;
    }
    // An explicit scan result wins even when a title is present; a title without one counts as
    // scanned.
    if (const auto scan = titleScans.find(key); scan != titleScans.end()) {
      entry.titleScan = scan->second;
    } else if (entry.ref.title) {
      entry.titleScan = TitleScan::done;
    } else if (existing) {
      entry.titleScan = existing->titleScan;
    }
    // A fetch does not stop the missing clock; only a listing that shows the file does.
    if (existing) entry.missingSinceMs = existing->missingSinceMs;
    auto stored = std::make_shared<const SessionIndexEntry>(std::move(entry));
    // The new object inherits the mark. Otherwise a transcript that names no model would be
    // fetched again after every fetch.
    if (existing && !stored->ref.model && missingModelMemo().contains(existing)) missingModelMemo().mark(stored);
    entries.put(key, std::move(stored));
  }
  std::vector<PendingFetch> remaining;
  // Filtering keeps the ascending order, so no new sort is needed.
  for (const PendingFetch& fetch : index->pending) {
    if (!fetchedKeys.contains(fetch.key())) remaining.push_back(fetch);
  }
  return std::make_shared<SessionIndex>(SessionIndex{std::move(entries), std::move(remaining)});
}

SessionIndexPtr demoteStaleWorkingEntries(const SessionIndexPtr& index,
                                          const std::optional<std::set<std::string>>& liveIds, std::int64_t nowMs) {
  SessionIndexEntries entries = index->entries;
  bool demoted = false;
  for (const auto& [key, entry] : index->entries.items()) {
    const AgentSessionRef& ref = entry->ref;
    if (ref.activityState != SessionActivityState::working) continue;
    const auto last = laterEpochMs(ref);
    if (!last) continue;
    // A recent write to the file also counts as life here. With the last activity 7 minutes ago
    // and both ids absent, the entry is demoted if the file is equally old, but stays if it was
    // written a minute ago.
    const bool goneFromLiveSet = liveIds && !liveIds->contains(ref.id) &&
                                 !liveIds->contains(ref.runtimeId.value_or(ref.id)) &&
                                 nowMs - std::max(*last, entry->mtimeMs) > kGoneFromLiveSetMs;
    // The fifteen-minute rule looks at recorded activity alone and applies even to a session in
    // the live set.
    if (!(nowMs - *last > kStaleWorkingMs) && !goneFromLiveSet) continue;
    SessionIndexEntry copy = *entry;
    copy.ref.activityState = SessionActivityState::completed;
    // Dated to the last known activity, not to now, so demotion does not make an old session look
    // recent.
    copy.ref.activityAt = Instant::fromMillisecondsSinceEpoch(*last);
    copy.ref.activityReason.reset();
    if (const auto anchor = exchangeAnchorOf(ref.lastPromptAt, ref.lastReplyAt)) {
      copy.ref.activityAnchorAt = anchor->at;
      copy.ref.activityAnchorIsReply = anchor->isReply;
    }
    entries.put(key, std::make_shared<const SessionIndexEntry>(std::move(copy)));
    demoted = true;
  }
  if (!demoted) return index;
  return std::make_shared<SessionIndex>(SessionIndex{std::move(entries), index->pending});
}

std::vector<PendingFetch> selectFetchBatch(const std::vector<PendingFetch>& pending,
                                           const std::vector<std::string>& priorityIds) {
  std::unordered_map<std::string, std::size_t> rank;
  // The size is read before the insertion and a repeated id is ignored: a, b, a gives a rank 0 and
  // b rank 1. Ids not listed share the rank after the last.
  for (const std::string& id : priorityIds) rank.emplace(id, rank.size());
  const auto rankOf = [&](const PendingFetch& fetch) {
    const auto found = rank.find(fetch.id);
    return found == rank.end() ? rank.size() : found->second;
  };
  std::vector<PendingFetch> sorted = pending;
  // Priority ids come first, then fast fetches, then the newest files, then those queued longest.
  std::stable_sort(sorted.begin(), sorted.end(), [&](const PendingFetch& a, const PendingFetch& b) {
    const std::size_t rankA = rankOf(a), rankB = rankOf(b);
    if (rankA != rankB) return rankA < rankB;
    const bool fastA = a.reason == PendingReason::fast, fastB = b.reason == PendingReason::fast;
    if (fastA != fastB) return fastA;
    if (a.mtimeMs != b.mtimeMs) return a.mtimeMs > b.mtimeMs;
    return a.seenAtMs < b.seenAtMs;
  });
  std::vector<PendingFetch> batch;
  std::int64_t bytes = 0;
  for (const PendingFetch& fetch : sorted) {
    if (batch.size() >= kFetchBatchMaxCount) break;
    // An unknown size of -1 counts as zero, so only the count limits such fetches.
    const std::int64_t size = std::max<std::int64_t>(fetch.size, 0);
    // Stops at the first fetch that does not fit instead of searching for a smaller one, which
    // keeps the priority order. Sizes of 200, 100 and 1 MiB give a batch of the first alone.
    if (!batch.empty() && bytes + size > kFetchBatchMaxBytes) break;
    bytes += size;
    batch.push_back(fetch);
  }
  return batch;
}

// The newest mtime stored for the agent, including entries now missing; 0 when it has none.
std::int64_t sessionIndexHighWaterMs(const SessionIndex& index, AgentKind agent) {
  std::int64_t highWater = 0;
  for (const auto& [key, entry] : index.entries.items()) {
    if (entry->ref.agent == agent) highWater = std::max(highWater, entry->mtimeMs);
  }
  return highWater;
}

}  // namespace vessa
