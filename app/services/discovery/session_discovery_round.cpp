/*
 * Carries out a discovery round: reads the stored index, lists the agents' sessions side by side
 * over the SSH handle, merges the listings into the index, fetches a batch of changed transcripts
 * and writes the outcome. Rounds for the same host and project go through a single flight, and the
 * round itself is a static coroutine holding its own shared pointers, so it needs nothing from the
 * object that started it. Each index step yields an index pointer, and comparing the last one with
 * the stored one decides whether anything is written. The small coroutines at the top own their
 * arguments, because a timed-out step outlives the wait for it.
 */
#include "services/discovery/session_discovery_round.h"

#include <algorithm>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "services/ssh/ssh_handle.h"
#include "domain/discovery_grok/grok_session_processes.h"
#include "domain/host_sessions/tmux_launch.h"
#include "domain/discovery/host_session_indexes.h"
#include "domain/discovery/session_index_updates.h"
#include "domain/session_list/agent_sessions_result.h"
#include "services/discovery/antigravity_session_scanner.h"
#include "services/discovery/claude_session_scanner.h"
#include "services/discovery/codex_session_scanner.h"
#include "services/discovery/grok_session_scanner.h"
#include "services/discovery/pi_session_scanner.h"
#include "services/discovery/session_index_store.h"

namespace vessa {

namespace {

// The coroutine frame owns the handle and the command until the command ends, which may be later
// than withTimeout stops waiting. The co_await inside the body matters: returning the inner task
// directly would drop this reference to the handle too early.
Task<std::string> runHolding(std::shared_ptr<SshHandle> handle, std::string command) {
  co_return co_await handle->run(std::move(command));
}

// Grok sessions the user started in a tmux session of their own move under
// the application's name for them, so that its controls reach them. A
// failed adoption only leaves the session where it was.
Task<std::set<std::string>> adoptActiveGrokSessions(std::shared_ptr<SshHandle> handle,
                                                    std::vector<AgentSessionRef> active) {
  // The commands run one after another, each under its own 45 second limit, so three hosts' worth
  // of silence from three sessions can hold the round for 135 seconds.
  std::set<std::string> adopted;
  for (const AgentSessionRef& ref : active) {
    // The try sits inside the loop so that one failed session does not keep the rest from being
    // adopted.
    try {
      // The tmux name is built from the runtime id when there is one, else from the listing id;
      // the returned set holds ref.id in both cases.
      const std::string name = agentSessionName(ref.runtimeId.value_or(ref.id));
      const std::string output = co_await withTimeout(runHolding(handle, grokTmuxAdoptionCommand(ref, name)),
                                                      kListingTimeLimit, "grok tmux adoption");
      // Only the marker in the output counts as success. A command that ends without it leaves the
      // session out of the result, and nothing is logged.
      if (output.find("ADOPTED:") != std::string::npos) adopted.insert(ref.id);
    } catch (const AppError& error) {
      logFailure("discovery", "grok tmux adoption", error.what());
    }
  }
  co_return adopted;
}

// Restored and selected sessions first, then every working one, then the
// list neighbours of the selected ones: what the user looks at is read
// before quiet history. Each id once, where it first comes.
std::vector<std::string> wantedIds(const SessionIndex& index, const SessionDiscoveryRequest& request) {
  std::vector<std::string> ids;
  std::set<std::string> seen;
  auto add = [&](const std::string& id) {
    // With priority ids [b] and selected ids [a, b] the list starts b, a: the second b is already
    // in seen and is not appended.
    if (seen.insert(id).second) ids.push_back(id);
  };
  for (const std::string& id : request.priorityIds) add(id);
  for (const std::string& id : request.selectedIds) add(id);
  for (const auto& [key, entry] : index.entries.items()) {
    if (entry->ref.activityState == SessionActivityState::working) add(entry->ref.id);
  }
  // Neighbours are looked up in the order refsFromIndex gives, not in that of the entry map, so a
  // change to that order also changes what is fetched here.
  std::vector<std::string> ordered;
  for (const AgentSessionRef& ref : refsFromIndex(index)) ordered.push_back(ref.id);
  for (const std::string& id : adjacentSessionIds(ordered, request.selectedIds)) add(id);
  return ids;
}

// A working session's transcript moves while the agent writes, though its
// listing facts may not: it joins the batch at most once a minute.
void addWorkingRefetches(const SessionIndex& index, std::int64_t nowMs, std::map<std::string, std::int64_t>& stamps,
                         std::vector<PendingFetch>& batch) {
  std::set<std::string> batched;
  for (const PendingFetch& fetch : batch) batched.insert(fetch.key());
  for (const auto& [key, entry] : index.entries.items()) {
    const AgentSessionRef& ref = entry->ref;
    // Grok sessions come whole with their listing and have no fetch of their own, so queueing one
    // here would do nothing.
    if (ref.activityState != SessionActivityState::working || ref.agent == AgentKind::grok) continue;
    if (batched.contains(key)) {
      // The batch reads this session anyway, so its minute starts again from now.
      stamps[key] = nowMs;
      continue;
    }
    const auto stamp = stamps.find(key);
    // With a stamp of 10,000 a round at 69,999 passes the session over and one at 70,000 takes it.
    // A session without a stamp is due at once.
    if (stamp != stamps.end() && nowMs - stamp->second < kWorkingRefetchIntervalMs) continue;
    // Stamped when the read is queued, not when it succeeds, so a read that fails waits out the
    // interval as well.
    stamps[key] = nowMs;
    batch.push_back(pendingFetchOf(*entry, PendingReason::fast, nowMs));
  }
}

// Waits for every one, whatever each ends with; their errors are read by
// whoever takes the values.
Task<void> allSettled(std::vector<FutureBase> futures) {
  for (const FutureBase& future : futures) {
    // Reads each error as its future completes, so that it has been read even if the round ends
    // before taking that future's value.
    future.onCompleteWith([](const FutureBase& done) { (void)done.error(); });
  }
  // All the futures are already running, so waiting for them in turn takes as long as the slowest
  // one, not the sum.
  for (const FutureBase& future : futures) co_await future.settled();
}

// A large transcript is title-grepped only in its last window, so a fetch
// that found no title there has not proved the file has none.
std::map<std::string, TitleScan> skippedTitleScans(const std::vector<PendingFetch>& fetches,
                                                   const std::vector<ClaudeFetchTarget>& targets,
                                                   const std::vector<AgentSessionRef>& refs) {
  // The pointers lead into the caller's refs and are used only within this call; the returned map
  // holds copies of the keys.
  std::map<std::string, const AgentSessionRef*> fetched;
  for (const AgentSessionRef& ref : refs) fetched[ref.indexKey()] = &ref;
  std::map<std::string, TitleScan> scans;
  // fetches[i] and targets[i] describe the same transcript. The caller must fill both vectors in
  // step, as runRound does.
  for (std::size_t i = 0; i < fetches.size(); ++i) {
    const ClaudeFetchTarget& target = targets[i];
    // The window applies above 33,554,432 bytes (32 MiB): a file of exactly that size was searched
    // whole and is not marked. Targets that are old or had the title scan switched off are not
    // marked either.
    if (target.isOld || target.skipTitleScan || target.size <= kClaudeWindowedFileBytes) continue;
    const auto found = fetched.find(fetches[i].key());
    // A transcript for which no ref came back is marked like one whose ref has no title.
    if (found == fetched.end() || !found->second->title) scans[fetches[i].key()] = TitleScan::skipped;
  }
  return scans;
}

// The scans hold the handle themselves: a timed-out one goes on running.
Task<std::optional<std::vector<ListedFile>>> listHolding(std::shared_ptr<SshHandle> handle,
                                                         ClaudeListingRequest request) {
  co_return co_await listClaudeSessions(*handle, std::move(request));
}

Task<std::vector<AgentSessionRef>> fetchHolding(std::shared_ptr<SshHandle> handle,
                                                std::vector<ClaudeFetchTarget> targets, Instant now,
                                                bool exchangeProbe) {
  co_return co_await fetchClaudeSessions(*handle, std::move(targets), now, exchangeProbe);
}

Task<std::optional<std::vector<ListedFile>>> listCodexHolding(std::shared_ptr<SshHandle> handle,
                                                              CodexDiscoveryRequest request) {
  co_return co_await listCodexSessions(*handle, std::move(request));
}

Task<CodexFetchResult> fetchCodexHolding(std::shared_ptr<SshHandle> handle, CodexDiscoveryRequest request,
                                         std::vector<std::string> ids) {
  co_return co_await fetchCodexSessions(*handle, std::move(request), std::move(ids));
}

Task<std::vector<AgentSessionRef>> scanCodexHolding(std::shared_ptr<SshHandle> handle,
                                                    CodexDiscoveryRequest request) {
  co_return co_await scanCodexSessions(*handle, std::move(request));
}

Task<std::optional<GrokSessionDiscovery>> discoverGrokHolding(std::shared_ptr<SshHandle> handle,
                                                              GrokDiscoveryRequest request, Instant now) {
  co_return co_await discoverGrokSessions(*handle, std::move(request), now);
}

Task<std::optional<std::vector<ListedFile>>> listPiHolding(std::shared_ptr<SshHandle> handle,
                                                           PiListingRequest request) {
  co_return co_await listPiSessions(*handle, std::move(request));
}

Task<std::vector<AgentSessionRef>> fetchPiHolding(std::shared_ptr<SshHandle> handle, std::vector<ListedFile> entries,
                                                  bool exchangeProbe) {
  co_return co_await fetchPiSessions(*handle, std::move(entries), exchangeProbe);
}

Task<std::optional<std::vector<ListedFile>>> listAntigravityHolding(std::shared_ptr<SshHandle> handle,
                                                                    AntigravityListingRequest request) {
  co_return co_await listAntigravitySessions(*handle, std::move(request));
}

Task<std::vector<AgentSessionRef>> fetchAntigravityHolding(std::shared_ptr<SshHandle> handle,
                                                           std::vector<ListedFile> entries, std::string projectPath) {
  co_return co_await fetchAntigravitySessions(*handle, std::move(entries), std::move(projectPath));
}

// Turns a queued fetch back into the listing form that the Pi and Antigravity fetchers take,
// carrying over the modification time and size the listing saw.
ListedFile listedOf(const PendingFetch& fetch) {
  return ListedFile{.agent = fetch.agent,
                    .piFlavor = fetch.piFlavor,
                    .piConfigRoot = fetch.piConfigRoot,
                    .id = fetch.id,
                    .path = fetch.path,
                    .mtimeMs = fetch.mtimeMs,
                    .size = fetch.size};
}

// What a listing gives of files read whole with it.
std::map<std::string, FileFingerprint> listedFingerprints(const std::vector<ListedFile>& files) {
  std::map<std::string, FileFingerprint> fingerprints;
  // If two files share a key, the later one in the list wins.
  for (const ListedFile& file : files) fingerprints[file.key()] = FileFingerprint{.mtimeMs = file.mtimeMs, .size = file.size};
  return fingerprints;
}

// Refs read whole by a listing-less scan, fingerprinted by their update
// time so that a later listing sees them unchanged.
std::map<std::string, FileFingerprint> scannedFingerprints(const std::vector<AgentSessionRef>& refs) {
  std::map<std::string, FileFingerprint> fingerprints;
  for (const AgentSessionRef& ref : refs) {
    // A ref without an update time is stamped 0. The size is -1 because the scan's refs are not
    // matched with a file size here.
    fingerprints[ref.indexKey()] =
        FileFingerprint{.mtimeMs = ref.updatedAt ? ref.updatedAt->millisecondsSinceEpoch() : 0, .size = -1};
  }
  return fingerprints;
}

std::vector<AgentSessionRef> sessionsOf(const SessionIndex& index) {
  std::vector<AgentSessionRef> sessions;
  sessions.reserve(index.entries.size());
  for (const auto& [key, entry] : index.entries.items()) sessions.push_back(entry->ref);
  return sessions;
}

}  // namespace

// Held through a shared pointer so that a round in flight can still use it after its
// SessionDiscoveryRounds is gone. Nothing here is stored: a new object starts empty, and its first
// round for a project lists completely unless the request brings its own time.
struct SessionDiscoveryRounds::Memory {
  // Per host and project.
  std::map<std::pair<std::string, std::string>, std::int64_t> lastFullListingAtMs;
  // Per index key: when a working session was last read outside its batch.
  std::map<std::string, std::int64_t> lastWorkingRefetchAtMs;
};

SessionDiscoveryRounds::SessionDiscoveryRounds(std::shared_ptr<SessionIndexStore> store)
    : store_(std::move(store)), memory_(std::make_shared<Memory>()) {}

SessionDiscoveryRounds::~SessionDiscoveryRounds() = default;

Future<SessionDiscoveryResult> SessionDiscoveryRounds::run(std::shared_ptr<SshHandle> handle,
                                                           SessionDiscoveryRequest request) {
  // The newline keeps the two parts apart: without it host "ab" with path "c" and host "a" with
  // path "bc" would share one round.
  const std::string key = request.hostId + '\n' + request.projectPath;
  // Captures the store and the memory rather than this, so the round does not depend on the
  // object's lifetime. A caller that joins a running round gets that round's result, so its own
  // request, callbacks included, plays no part.
  return rounds_.run(key, [store = store_, memory = memory_, handle = std::move(handle),
                           request = std::move(request)]() mutable { return runRound(store, memory, handle, request); });
}

// The parameters are taken by value because they must live in the coroutine frame across every
// co_await; the lambdas below refer to them there. The order is fixed: merge the listings, demote
// stale entries, choose the batch, fetch, adopt, write. An exception on the way skips the write.
Task<SessionDiscoveryResult> SessionDiscoveryRounds::runRound(std::shared_ptr<SessionIndexStore> store,
                                                              std::shared_ptr<Memory> memory,
                                                              std::shared_ptr<SshHandle> handle,
                                                              SessionDiscoveryRequest request) {
  const auto project = std::make_pair(request.hostId, request.projectPath);
  const auto progress = [&request] {
    if (request.onProgress) request.onProgress();
  };
  // The same scope goes to the read and to the write, since an index is found again only under the
  // scope it was stored with. It also tells the scanners which nested projects to treat apart.
  const std::vector<std::string> scope = sessionIndexScope(request.projectPath, request.knownProjectPaths);
  const SessionIndexPtr stored = co_await store->read(request.hostId, request.projectPath, scope);
  // stored is kept beside index because the end of the round compares the two. A start index that
  // is another object than the stored one is therefore written even if the round changes nothing.
  SessionIndexPtr index = request.startIndex ? request.startIndex : stored;
  if (!index) index = emptySessionIndex();

  const Instant now = EventLoop::current().clock().now();
  const std::int64_t nowMs = now.millisecondsSinceEpoch();
  std::optional<std::int64_t> lastFull = request.lastFullListingAtMs;
  if (!lastFull) {
    if (const auto found = memory->lastFullListingAtMs.find(project); found != memory->lastFullListingAtMs.end()) {
      lastFull = found->second;
    }
  }
  // An empty index has no newest file to list from, so it forces a complete listing. Otherwise a
  // listing 59,999 ms ago still allows a partial one, and 60,000 ms ago does not.
  const bool full = index->entries.empty() || !lastFull || nowMs - *lastFull >= kFullListingIntervalMs;
  const auto lowerBound = [&](AgentKind agent) -> std::optional<std::int64_t> {
    if (full) return std::nullopt;
    // A newest time of 12,700 ms gives 12 - 1 = 11 seconds, so files changed in the same second as
    // the newest are listed again rather than missed. The max keeps a newest time of 0 from giving
    // -1.
    return std::max<std::int64_t>(0, sessionIndexHighWaterMs(*index, agent) / 1000 - 1);
  };

  // Carries no lower bound, unlike the Claude, Pi and Antigravity requests. It is passed on as a
  // copy each time, as the fetch and the rollout scans below use it again.
  const CodexDiscoveryRequest codexRequest{.projectPath = request.projectPath,
                                           .excludedPaths = scope,
                                           .profiles = request.profiles,
                                           .exchangeProbe = request.exchangeProbe};
  // One time limit for all of them: the host lists every agent at once.
  auto claudeListing = listHolding(handle, ClaudeListingRequest{.projectPath = request.projectPath,
                                                                .knownProjectPaths = request.knownProjectPaths,
                                                                .profiles = request.profiles,
                                                                .sinceSeconds = lowerBound(AgentKind::claude)})
                           .start();
  auto codexListing = listCodexHolding(handle, codexRequest).start();
  // A coroutine lambda reads its captures from the function object, which must therefore last
  // until the coroutine ends, even past a timeout. Without a function, a ready empty set stands
  // in, so the code below needs no special case.
  auto spawnedIds = request.spawnedSessionIds ? callKeepingAlive(request.spawnedSessionIds).start()
                                              : Future<std::set<std::string>>::fromValue({});
  auto grokDiscovery = discoverGrokHolding(handle,
                                           GrokDiscoveryRequest{.projectPath = request.projectPath,
                                                                .excludedPaths = scope,
                                                                .exchangeProbe = request.exchangeProbe},
                                           now)
                           .start();
  auto piListing = listPiHolding(handle, PiListingRequest{.projectPath = request.projectPath,
                                                          .excludedPaths = scope,
                                                          .profiles = request.profiles,
                                                          .sinceEpochS = lowerBound(AgentKind::pi)})
                       .start();
  auto antigravityListing =
      listAntigravityHolding(handle, AntigravityListingRequest{.projectPath = request.projectPath,
                                                               .nestedPaths = scope,
                                                               .sinceEpochS = lowerBound(AgentKind::antigravity)})
          .start();
  std::vector<FutureBase> listings{claudeListing, codexListing, spawnedIds, grokDiscovery, piListing,
                                   antigravityListing};
  // Once this returns every listing has completed, so the value() calls below give their value or
  // throw without waiting. A timeout throws here and ends the round.
  co_await withTimeout(allSettled(std::move(listings)), kListingTimeLimit, "session listings");
  progress();

  std::set<std::string> spawned;
  try {
    spawned = spawnedIds.value();
  } catch (const AppError& error) {
    // Spawned sessions then show among the project's own until a later round.
    logFailure("discovery", "spawn index", error.what());
  }
  // A copy, because the other agents' files are appended to it to make one list for the index.
  std::optional<std::vector<ListedFile>> listed = claudeListing.value();
  // Claude is entered in listedAgents without a test, so an incomplete listing must stop the round
  // here; otherwise its missing files could pass for deleted ones.
  if (!listed) throw InvalidDataError("claude listing incomplete (no sentinel)");
  // Names the agents whose listing finished, so that the reconciling step can tell a file that is
  // gone from an agent that was not listed.
  std::set<AgentKind> listedAgents{AgentKind::claude};
  // For the agents from here on, an empty optional only leaves the agent out of this round, while
  // an error thrown by value() ends the round. A finished listing with no files still counts as
  // listed, since the optional is tested and not the vector.
  const std::optional<std::vector<ListedFile>>& codexListed = codexListing.value();
  if (codexListed) {
    listed->insert(listed->end(), codexListed->begin(), codexListed->end());
    listedAgents.insert(AgentKind::codex);
  }
  const std::optional<GrokSessionDiscovery>& grok = grokDiscovery.value();
  if (grok) {
    listed->insert(listed->end(), grok->files.begin(), grok->files.end());
    listedAgents.insert(AgentKind::grok);
  }
  if (const auto& piListed = piListing.value()) {
    listed->insert(listed->end(), piListed->begin(), piListed->end());
    listedAgents.insert(AgentKind::pi);
  }
  if (const auto& antigravityListed = antigravityListing.value()) {
    listed->insert(listed->end(), antigravityListed->begin(), antigravityListed->end());
    listedAgents.insert(AgentKind::antigravity);
  }

  std::vector<AgentSessionRef> codexScanned;
  // Tied to complete listings, so a host without a usable Codex listing is not scanned again in
  // every partial round.
  if (full && !codexListed) {
    // No sqlite3 or no thread database on the host: the newest rollouts instead.
    try {
      codexScanned = stampSpawnedByAgent(
          co_await withTimeout(scanCodexHolding(handle, codexRequest), kFetchTimeLimit, "codex scan"), spawned);
    } catch (const AppError& error) {
      logFailure("discovery", "codex rollout scan", error.what());
    }
  }

  SessionDiscoveryResult result{.fullListing = full, .roundAtMs = nowMs};
  if (grok) result.activeGrokSessionIds = grok->activeSessionIds;
  if (full) {
    // The complete list replaces the picture of each listed agent, and the keys dropped on the way
    // are reported to the caller.
    std::tie(index, result.removedKeys) = reconcileSessionIndex(index, *listed, nowMs, listedAgents);
    // Stamped here and not at the end, so a round whose fetch later times out still counts as
    // having listed completely.
    memory->lastFullListingAtMs[project] = nowMs;
  } else {
    // A file absent from a partial listing may simply be unchanged, so nothing is removed and
    // removedKeys stays empty.
    index = enqueueFromListing(index, *listed, nowMs);
  }
  if (!codexScanned.empty()) index = applyFetchedSessions(index, codexScanned, scannedFingerprints(codexScanned));
  // Hands out the index before any transcript is fetched, so a caller can show the list early.
  // Grok's changed refs are not in it yet.
  if (request.onListed) request.onListed(index);
  if (grok) {
    // Only what the listing queued: an unchanged index keeps its identity and is not written.
    std::set<std::string> queued;
    for (const PendingFetch& fetch : index->pending) queued.insert(fetch.key());
    std::vector<AgentSessionRef> changed;
    for (const AgentSessionRef& ref : grok->refs) {
      if (queued.contains(ref.indexKey())) changed.push_back(ref);
    }
    if (!changed.empty()) {
      index = applyFetchedSessions(index, stampSpawnedByAgent(std::move(changed), spawned),
                                   listedFingerprints(grok->files));
    }
  }
  // Must come before the batch is chosen: wantedIds and addWorkingRefetches both go by the working
  // state, and a stale entry would be read again for nothing.
  index = demoteStaleWorkingEntries(index, request.activeSessionIds, nowMs);
  // A missing stamp means due, and after ten minutes the one-minute interval has long passed, so
  // forgetting a stamp changes no decision and keeps the map from growing.
  std::erase_if(memory->lastWorkingRefetchAtMs,
                [nowMs](const auto& stamp) { return nowMs - stamp.second > kWorkingRefetchMemoryMs; });

  std::vector<PendingFetch> batch = selectFetchBatch(index->pending, wantedIds(*index, request));
  // Added after the selection, so working sessions come on top of the batch and take no place from
  // queued ones.
  addWorkingRefetches(*index, nowMs, memory->lastWorkingRefetchAtMs, batch);
  std::vector<PendingFetch> claudeFetches;
  std::vector<ClaudeFetchTarget> targets;
  std::vector<std::string> codexIds;
  std::map<std::string, FileFingerprint> codexFingerprints;
  std::vector<ListedFile> piEntries;
  std::vector<ListedFile> antigravityEntries;
  for (const PendingFetch& fetch : batch) {
    if (fetch.agent == AgentKind::codex) {
      codexIds.push_back(fetch.id);
      // Records what the listing saw, not the file's state at the time of the fetch. A transcript
      // that grows in between differs from this at the next listing.
      codexFingerprints[fetch.key()] = FileFingerprint{.mtimeMs = fetch.mtimeMs, .size = fetch.size};
      continue;
    }
    if (fetch.agent == AgentKind::pi || fetch.agent == AgentKind::antigravity) {
      (fetch.agent == AgentKind::pi ? piEntries : antigravityEntries).push_back(listedOf(fetch));
      continue;
    }
    if (fetch.agent != AgentKind::claude) continue;  // read whole with their listing
    const SessionIndexEntryPtr entry = index->entries.find(fetch.key());
    // targets and claudeFetches grow together, which is what lets skippedTitleScans pair them by
    // position.
    targets.push_back(claudeFetchTargetFor(fetch, entry.get(), nowMs));
    claudeFetches.push_back(fetch);
  }
  if (!batch.empty()) {
    // A ready empty result for an agent with nothing to fetch, so that all four futures can be
    // awaited and read alike.
    auto none = [] { return Future<std::vector<AgentSessionRef>>::fromValue({}); };
    // targets is copied, not moved, because skippedTitleScans needs it after the fetch.
    auto claudeFetched = targets.empty() ? none() : fetchHolding(handle, targets, now, request.exchangeProbe).start();
    auto codexFetched = codexIds.empty() ? Future<CodexFetchResult>::fromValue({})
                                         : fetchCodexHolding(handle, codexRequest, codexIds).start();
    auto piFetched = piEntries.empty() ? none() : fetchPiHolding(handle, piEntries, request.exchangeProbe).start();
    auto antigravityFetched =
        antigravityEntries.empty() ? none()
                                   : fetchAntigravityHolding(handle, antigravityEntries, request.projectPath).start();
    std::vector<FutureBase> fetches{claudeFetched, codexFetched, piFetched, antigravityFetched};
    co_await withTimeout(allSettled(std::move(fetches)), kFetchTimeLimit, "session fetch");
    progress();

    const std::vector<AgentSessionRef>& claudeRefs = claudeFetched.value();
    // An empty result is not applied, so the transcripts it was meant to cover stay in the queue
    // for a later round. The other agents below are handled the same way.
    if (!claudeRefs.empty()) {
      index = applyFetchedSessions(index, stampSpawnedByAgent(claudeRefs, spawned), {},
                                   skippedTitleScans(claudeFetches, targets, claudeRefs));
    }
    const CodexFetchResult& codexRefs = codexFetched.value();
    if (!codexRefs.refs.empty()) {
      index = applyFetchedSessions(index, stampSpawnedByAgent(codexRefs.refs, spawned), codexFingerprints);
    } else if (codexRefs.noSqlite) {
      // The listing gave ids but the fetch found no sqlite3, so the rollouts are scanned instead,
      // in partial rounds too. The scan has a time limit of its own, and a failure costs only the
      // Codex refs.
      try {
        std::vector<AgentSessionRef> scanned = stampSpawnedByAgent(
            co_await withTimeout(scanCodexHolding(handle, codexRequest), kFetchTimeLimit, "codex scan"), spawned);
        if (!scanned.empty()) index = applyFetchedSessions(index, scanned, scannedFingerprints(scanned));
      } catch (const AppError& error) {
        logFailure("discovery", "codex rollout scan", error.what());
      }
    }
    const std::vector<AgentSessionRef>& piRefs = piFetched.value();
    if (!piRefs.empty()) index = applyFetchedSessions(index, stampSpawnedByAgent(piRefs, spawned));
    const std::vector<AgentSessionRef>& antigravityRefs = antigravityFetched.value();
    if (!antigravityRefs.empty()) index = applyFetchedSessions(index, stampSpawnedByAgent(antigravityRefs, spawned));
    if (request.onFetched) request.onFetched(index);
  }

  if (grok) {
    std::vector<AgentSessionRef> active;
    // Taken from the updated index rather than from Grok's refs, so an active id the index does
    // not hold is passed over.
    for (const AgentSessionRef& ref : refsFromIndex(*index)) {
      if (ref.agent == AgentKind::grok && grok->activeSessionIds.contains(ref.id)) active.push_back(ref);
    }
    // No adoption is remembered between rounds: every active session gets the command again each
    // time.
    if (!active.empty()) result.adoptedGrokSessionIds = co_await adoptActiveGrokSessions(handle, std::move(active));
  }

  // Compares pointers, not contents. With nothing stored, index is at least the empty index and so
  // differs from null, and the project gets an entry even when it has no sessions.
  if (index != stored) co_await store->write(request.hostId, request.projectPath, index, scope);
  progress();
  // Must precede the next line, which moves the index away.
  result.sessions = sessionsOf(*index);
  result.index = std::move(index);
  co_return result;
}

}  // namespace vessa
