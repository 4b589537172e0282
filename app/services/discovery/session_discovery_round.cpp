#include "services/discovery/session_discovery_round.h"

#include <algorithm>

#include "core/async.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/log.h"
#include "services/ssh/ssh_handle.h"
#include "domain/discovery/grok_session_processes.h"
#include "domain/host_sessions/tmux_launch.h"
#include "domain/discovery/host_session_indexes.h"
#include "domain/discovery/session_index_updates.h"
#include "services/discovery/antigravity_session_scanner.h"
#include "services/discovery/claude_session_scanner.h"
#include "services/discovery/codex_session_scanner.h"
#include "services/discovery/grok_session_scanner.h"
#include "services/discovery/pi_session_scanner.h"
#include "services/discovery/session_index_store.h"

namespace vessa {

namespace {

Task<std::string> runHolding(std::shared_ptr<SshHandle> handle, std::string command) {
  co_return co_await handle->run(std::move(command));
}

// Grok sessions the user started in a tmux session of their own move under
// the application's name for them, so that its controls reach them. A
// failed adoption only leaves the session where it was.
Task<std::set<std::string>> adoptActiveGrokSessions(std::shared_ptr<SshHandle> handle,
                                                    std::vector<AgentSessionRef> active) {
  std::set<std::string> adopted;
  for (const AgentSessionRef& ref : active) {
    try {
      const std::string output = co_await withTimeout(
          runHolding(handle, grokTmuxAdoptionCommand(ref, agentSessionName(ref.id))), kListingTimeLimit,
          "grok tmux adoption");
      if (output.find("ADOPTED:") != std::string::npos) adopted.insert(ref.id);
    } catch (const AppError& error) {
      logFailure("discovery", "grok tmux adoption", error.what());
    }
  }
  co_return adopted;
}

// The caller's ids first, then every working session, so activity that is
// still moving is read again before quiet history.
std::vector<std::string> wantedIds(const SessionIndex& index, const std::vector<std::string>& priorityIds) {
  std::vector<std::string> ids = priorityIds;
  for (const auto& [key, entry] : index.entries.items()) {
    if (entry->ref.activityState == SessionActivityState::working) ids.push_back(entry->ref.id);
  }
  return ids;
}

// A large transcript is title-grepped only in its last window, so a fetch
// that found no title there has not proved the file has none.
std::map<std::string, TitleScan> skippedTitleScans(const std::vector<PendingFetch>& fetches,
                                                   const std::vector<ClaudeFetchTarget>& targets,
                                                   const std::vector<AgentSessionRef>& refs) {
  std::map<std::string, const AgentSessionRef*> fetched;
  for (const AgentSessionRef& ref : refs) fetched[ref.indexKey()] = &ref;
  std::map<std::string, TitleScan> scans;
  for (std::size_t i = 0; i < fetches.size(); ++i) {
    const ClaudeFetchTarget& target = targets[i];
    if (target.isOld || target.skipTitleScan || target.size <= kClaudeWindowedFileBytes) continue;
    const auto found = fetched.find(fetches[i].key());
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
  for (const ListedFile& file : files) fingerprints[file.key()] = FileFingerprint{.mtimeMs = file.mtimeMs, .size = file.size};
  return fingerprints;
}

// Refs read whole by a listing-less scan, fingerprinted by their update
// time so that a later listing sees them unchanged.
std::map<std::string, FileFingerprint> scannedFingerprints(const std::vector<AgentSessionRef>& refs) {
  std::map<std::string, FileFingerprint> fingerprints;
  for (const AgentSessionRef& ref : refs) {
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

SessionDiscoveryRounds::SessionDiscoveryRounds(std::shared_ptr<SessionIndexStore> store)
    : store_(std::move(store)), lastFullListingAtMs_(std::make_shared<std::map<ProjectKey, std::int64_t>>()) {}

SessionDiscoveryRounds::~SessionDiscoveryRounds() = default;

Future<SessionDiscoveryResult> SessionDiscoveryRounds::run(std::shared_ptr<SshHandle> handle,
                                                           SessionDiscoveryRequest request) {
  const std::string key = request.hostId + '\n' + request.projectPath;
  return rounds_.run(key, [store = store_, last = lastFullListingAtMs_, handle = std::move(handle),
                           request = std::move(request)]() mutable {
    return runRound(store, last, handle, request);
  });
}

Task<SessionDiscoveryResult> SessionDiscoveryRounds::runRound(
    std::shared_ptr<SessionIndexStore> store, std::shared_ptr<std::map<ProjectKey, std::int64_t>> lastFullListingAtMs,
    std::shared_ptr<SshHandle> handle, SessionDiscoveryRequest request) {
  const ProjectKey project{request.hostId, request.projectPath};
  const std::vector<std::string> scope = sessionIndexScope(request.projectPath, request.knownProjectPaths);
  SessionIndexPtr stored = co_await store->read(request.hostId, request.projectPath, scope);
  SessionIndexPtr index = stored ? stored : emptySessionIndex();

  const Instant now = EventLoop::current().clock().now();
  const std::int64_t nowMs = now.millisecondsSinceEpoch();
  const auto lastFull = lastFullListingAtMs->find(project);
  const bool full = index->entries.empty() || lastFull == lastFullListingAtMs->end() ||
                    nowMs - lastFull->second >= kFullListingIntervalMs;
  std::optional<std::int64_t> sinceSeconds;
  if (!full) sinceSeconds = std::max<std::int64_t>(0, sessionIndexHighWaterMs(*index, AgentKind::claude) / 1000 - 1);

  ClaudeListingRequest listing{.projectPath = request.projectPath,
                               .knownProjectPaths = request.knownProjectPaths,
                               .profiles = request.profiles,
                               .sinceSeconds = sinceSeconds};
  std::optional<std::vector<ListedFile>> listed =
      co_await withTimeout(listHolding(handle, std::move(listing)), kListingTimeLimit, "claude listing");
  if (!listed) throw InvalidDataError("claude listing incomplete (no sentinel)");
  std::set<AgentKind> listedAgents{AgentKind::claude};

  const CodexDiscoveryRequest codexRequest{.projectPath = request.projectPath,
                                           .excludedPaths = scope,
                                           .profiles = request.profiles,
                                           .exchangeProbe = request.exchangeProbe};
  std::optional<std::vector<ListedFile>> codexListed =
      co_await withTimeout(listCodexHolding(handle, codexRequest), kListingTimeLimit, "codex listing");
  std::vector<AgentSessionRef> codexScanned;
  if (codexListed) {
    listed->insert(listed->end(), codexListed->begin(), codexListed->end());
    listedAgents.insert(AgentKind::codex);
  } else {
    // No sqlite3 or no thread database on the host: the newest rollouts instead.
    codexScanned = co_await withTimeout(scanCodexHolding(handle, codexRequest), kFetchTimeLimit, "codex scan");
  }

  // Grok's one script lists and reads every session of the project at once.
  GrokDiscoveryRequest grokRequest{.projectPath = request.projectPath,
                                   .excludedPaths = scope,
                                   .exchangeProbe = request.exchangeProbe};
  std::optional<GrokSessionDiscovery> grok = co_await withTimeout(
      discoverGrokHolding(handle, std::move(grokRequest), now), kListingTimeLimit, "grok discovery");
  std::set<std::string> adoptedGrokSessionIds;
  if (grok) {
    listed->insert(listed->end(), grok->files.begin(), grok->files.end());
    listedAgents.insert(AgentKind::grok);
    std::vector<AgentSessionRef> active;
    for (const AgentSessionRef& ref : grok->refs) {
      if (grok->activeSessionIds.contains(ref.id)) active.push_back(ref);
    }
    if (!active.empty()) adoptedGrokSessionIds = co_await adoptActiveGrokSessions(handle, std::move(active));
  }

  std::optional<std::int64_t> piSince;
  if (!full) piSince = std::max<std::int64_t>(0, sessionIndexHighWaterMs(*index, AgentKind::pi) / 1000 - 1);
  PiListingRequest piRequest{.projectPath = request.projectPath,
                             .excludedPaths = scope,
                             .profiles = request.profiles,
                             .sinceEpochS = piSince};
  std::optional<std::vector<ListedFile>> piListed =
      co_await withTimeout(listPiHolding(handle, std::move(piRequest)), kListingTimeLimit, "pi listing");
  if (piListed) {
    listed->insert(listed->end(), piListed->begin(), piListed->end());
    listedAgents.insert(AgentKind::pi);
  }

  std::optional<std::int64_t> antigravitySince;
  if (!full) {
    antigravitySince =
        std::max<std::int64_t>(0, sessionIndexHighWaterMs(*index, AgentKind::antigravity) / 1000 - 1);
  }
  AntigravityListingRequest antigravityRequest{
      .projectPath = request.projectPath, .nestedPaths = scope, .sinceEpochS = antigravitySince};
  std::optional<std::vector<ListedFile>> antigravityListed = co_await withTimeout(
      listAntigravityHolding(handle, std::move(antigravityRequest)), kListingTimeLimit, "antigravity listing");
  if (antigravityListed) {
    listed->insert(listed->end(), antigravityListed->begin(), antigravityListed->end());
    listedAgents.insert(AgentKind::antigravity);
  }

  SessionDiscoveryResult result{.fullListing = full, .adoptedGrokSessionIds = std::move(adoptedGrokSessionIds)};
  if (full) {
    std::tie(index, result.removedKeys) = reconcileSessionIndex(index, *listed, nowMs, listedAgents);
    (*lastFullListingAtMs)[project] = nowMs;
  } else {
    index = enqueueFromListing(index, *listed, nowMs);
  }
  if (!codexScanned.empty()) index = applyFetchedSessions(index, codexScanned, scannedFingerprints(codexScanned));
  if (grok) {
    // Only what the listing queued: an unchanged index keeps its identity and is not written.
    std::set<std::string> queued;
    for (const PendingFetch& fetch : index->pending) queued.insert(fetch.key());
    std::vector<AgentSessionRef> changed;
    for (const AgentSessionRef& ref : grok->refs) {
      if (queued.contains(ref.indexKey())) changed.push_back(ref);
    }
    if (!changed.empty()) index = applyFetchedSessions(index, changed, listedFingerprints(grok->files));
  }
  index = demoteStaleWorkingEntries(index, std::nullopt, nowMs);

  std::vector<PendingFetch> claudeFetches;
  std::vector<ClaudeFetchTarget> targets;
  std::vector<std::string> codexIds;
  std::map<std::string, FileFingerprint> codexFingerprints;
  std::vector<ListedFile> piEntries;
  std::vector<ListedFile> antigravityEntries;
  for (const PendingFetch& fetch : selectFetchBatch(index->pending, wantedIds(*index, request.priorityIds))) {
    if (fetch.agent == AgentKind::codex) {
      codexIds.push_back(fetch.id);
      codexFingerprints[fetch.key()] = FileFingerprint{.mtimeMs = fetch.mtimeMs, .size = fetch.size};
      continue;
    }
    if (fetch.agent == AgentKind::pi || fetch.agent == AgentKind::antigravity) {
      (fetch.agent == AgentKind::pi ? piEntries : antigravityEntries).push_back(listedOf(fetch));
      continue;
    }
    if (fetch.agent != AgentKind::claude) continue;  // read whole with their listing
    const SessionIndexEntryPtr entry = index->entries.find(fetch.key());
    targets.push_back(claudeFetchTargetFor(fetch, entry.get(), nowMs));
    claudeFetches.push_back(fetch);
  }
  if (!targets.empty()) {
    std::vector<AgentSessionRef> refs = co_await withTimeout(
        fetchHolding(handle, targets, now, request.exchangeProbe), kFetchTimeLimit, "claude fetch");
    if (!refs.empty()) index = applyFetchedSessions(index, refs, {}, skippedTitleScans(claudeFetches, targets, refs));
  }
  if (!codexIds.empty()) {
    CodexFetchResult fetched = co_await withTimeout(fetchCodexHolding(handle, codexRequest, std::move(codexIds)),
                                                    kFetchTimeLimit, "codex fetch");
    if (!fetched.refs.empty()) index = applyFetchedSessions(index, fetched.refs, codexFingerprints);
  }

  if (!piEntries.empty()) {
    std::vector<AgentSessionRef> refs = co_await withTimeout(
        fetchPiHolding(handle, std::move(piEntries), request.exchangeProbe), kFetchTimeLimit, "pi fetch");
    if (!refs.empty()) index = applyFetchedSessions(index, refs);
  }

  if (!antigravityEntries.empty()) {
    std::vector<AgentSessionRef> refs =
        co_await withTimeout(fetchAntigravityHolding(handle, std::move(antigravityEntries), request.projectPath),
                             kFetchTimeLimit, "antigravity fetch");
    if (!refs.empty()) index = applyFetchedSessions(index, refs);
  }

  if (index != stored) co_await store->write(request.hostId, request.projectPath, index, scope);
  result.sessions = sessionsOf(*index);
  result.index = std::move(index);
  co_return result;
}

}  // namespace vessa
