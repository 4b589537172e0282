/*
 * Brings a project's session list up to date from its host, with one round in flight per project.
 * The start operation gathers the inputs, takes a status token and launches runRound, which wraps
 * roundBody and turns its failures into status and database records. The body finds a host handle,
 * loads the catalog window, probes the sessions' runtimes and writes the rows to the database.
 * Other work can run during each wait, so the token is checked again afterwards, and only a round
 * that is still current publishes its result to the shared state.
 */
#include "state/agent_sessions/agent_session_refresh.h"

#include <algorithm>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/discovery/session_index_updates.h"
#include "domain/host_sessions/host_session_registry.h"
#include "domain/projects/project_rules.h"
#include "domain/session_catalog/legacy_catalog_entries.h"
#include "services/connection/host_connection.h"
#include "services/discovery/session_index_store.h"
#include "services/session_catalog/host_session_catalog_client.h"
#include "state/agent_sessions/host_session_registry_loads.h"
#include "state/agent_sessions/session_hints.h"
#include "state/agent_sessions/session_list_shared_state.h"
#include "state/agent_sessions/session_runtime_providers.h"
#include "state/app_core/core_providers.h"
#include "state/auth/project_scope.h"
#include "state/connection/connection_manager.h"
#include "state/discovery/session_discovery.h"
#include "state/observation/answered_prompt_suppression_provider.h"
#include "state/projects/projects_provider.h"
#include "state/session_catalog/session_catalog_window_limit.h"
#include "state/session_refresh/session_refresh_status.h"

namespace vessa {

namespace {

// Bounds the registry and spawn index loads, the two host reads a round can do without.
constexpr Duration kHostStepLimit = seconds(45);
// The largest page asked of the host in one call, and the window size until the start operation
// sets the project's own.
constexpr std::int64_t kPageLimit = 200;

using Token = std::optional<SessionRefreshToken>;

// What a round's completion needs to know of how its body went.
struct RoundProgress {
  // Filled as the body's first step, so runRound can still reach it after the body threw. Null
  // means there is nowhere to record a failure.
  std::shared_ptr<AppDatabase> database;
  // Set when the round's token is left to a legacy waiter; runRound must then not end the attempt.
  bool handedOver = false;
};

// Everything a round body reads once, before its first wait.
struct RoundInputs {
  ProjectKey key;
  SessionRefreshPriority priority = SessionRefreshPriority::background;
  Token token;
  std::shared_ptr<AppDatabase> database;
  std::shared_ptr<SessionListSharedState> shared;
  std::shared_ptr<AgentSessionRounds> rounds;
  std::shared_ptr<SessionRefreshStatusNotifier> status;
  std::shared_ptr<ConnectionManager> connections;
  std::shared_ptr<SessionIndexStore> store;
  std::shared_ptr<SessionRuntimeProber> prober;
  std::shared_ptr<CodexSpawnIndexFetcher> spawnIndexes;
  std::shared_ptr<AnsweredPromptSuppressionNotifier> suppressions;
  std::shared_ptr<HostSessionRegistryLoads> registries;
  std::int64_t windowLimit = kPageLimit;
  std::vector<std::string> priorityIds;
  LaunchModelHints launchModelHints;
  std::optional<std::string> profileId;
};

// What one catalog pass produced. When `accepted` is false the result is filled in but must not be
// shown, because the database declined the write or a newer attempt took over.
struct RefreshOutcome {
  bool accepted = false;
  SessionIndexPtr index;
  AgentSessionsResult result;
};

// The restored ids, then the selected ones, each once.
std::vector<std::string> priorityIdsOf(const std::vector<std::string>& restored,
                                       const std::map<std::string, AgentSessionRef>& selected) {
  // Restored a, b with selected b, c gives a, b, c.
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const std::string& id : restored) {
    if (seen.insert(id).second) ids.push_back(id);
  }
  for (const auto& [slot, ref] : selected) {
    if (seen.insert(ref.id).second) ids.push_back(ref.id);
  }
  return ids;
}

// Gives nothing on any failure, so a missing registry or spawn index only
// leaves the round without it.
Task<HostSessionRegistryPtr> registryOrNone(std::shared_ptr<HostSessionRegistryLoads> registries,
                                            std::shared_ptr<SshHandle> handle, std::string hostId) {
  try {
    co_return co_await withTimeout(registries->load(handle, hostId), kHostStepLimit, "host session registry");
  } catch (const AppError& error) {
    logFailure("session list", "loading the session registry of " + hostId, error.what());
  }
  co_return nullptr;
}

// Like registryOrNone: an empty answer makes the caller keep the last good spawn index.
Task<std::optional<CodexSpawnIndex>> spawnIndexOrNone(std::shared_ptr<CodexSpawnIndexFetcher> fetcher,
                                                      std::shared_ptr<SshHandle> handle, std::string hostId) {
  try {
    co_return co_await withTimeout(fetcher->fetch(handle, hostId), kHostStepLimit, "codex spawn index");
  } catch (const AppError& error) {
    logFailure("session list", "reading the spawn index of " + hostId, error.what());
  }
  co_return std::nullopt;
}

// Entries by index key in first-seen order; a later one replaces an
// earlier one in its place.
class EntriesByKey {
 public:
  void add(const std::vector<SessionCatalogEntry>& entries) {
    for (const SessionCatalogEntry& entry : entries) {
      // The candidate position is the slot a new entry would get. Adding A, B and then a newer A
      // leaves the newer A in slot 0 and B in slot 1.
      const auto [found, added] = positions_.try_emplace(entry.ref.indexKey(), entries_.size());
      if (added) {
        entries_.push_back(entry);
      } else {
        entries_[found->second] = entry;
      }
    }
  }
  // Meant as the last call: the list is moved out, while the positions stay behind and would point
  // past its end.
  std::vector<SessionCatalogEntry> take() { return std::move(entries_); }

 private:
  std::vector<SessionCatalogEntry> entries_;
  std::map<std::string, std::size_t> positions_;
};

// The client goes with its caller's frame; a lookup left running when a
// pass ends early keeps its own.
Task<std::optional<SessionCatalogPage>> lookupHolding(std::shared_ptr<HostSessionCatalogClient> client,
                                                      std::string projectPath, std::vector<std::string> ids) {
  co_return co_await client->lookup(std::move(projectPath), std::move(ids));
}

// Both fields come from `page.next`, so a state that says more is left also carries the encoded
// cursor to go on from.
HostCatalogPageState pageStateOf(const SessionCatalogPage& page, const std::string& projectPath) {
  return HostCatalogPageState{.hasMore = page.next.has_value(),
                              .nextCursorJson = page.next ? std::optional<std::string>(page.next->encode())
                                                          : std::nullopt,
                              .projectPath = projectPath};
}

// One pass from host catalog to database. It gives nothing when no catalog window could be loaded,
// which the caller treats differently from an outcome that was not accepted. `in` is a reference
// held across waits, so the caller must keep it alive until the task ends; roundBody does so by
// awaiting the pass in place.
Task<std::optional<RefreshOutcome>> applyCatalogRefreshOnce(const RoundInputs& in, std::shared_ptr<SshHandle> handle,
                                                            SessionIndexPtr index, std::optional<std::string> projectId,
                                                            Future<HostSessionRegistryPtr> registryLoad) {
  const ProjectKey& key = in.key;
  // Started before the window load so that the two host reads overlap.
  auto spawnIndex = spawnIndexOrNone(in.spawnIndexes, handle, key.hostId).start();
  std::optional<CatalogLoad> load =
      co_await loadHostCatalogWindow(in.shared, handle, key, in.priorityIds, in.windowLimit);
  // The spawn index is awaited even on this exit, so that its read does not outlive the pass.
  if (!load) {
    (void)co_await spawnIndex;
    co_return std::nullopt;
  }
  const std::optional<CodexSpawnIndex> fetched = co_await spawnIndex;
  // A failed fetch does not overwrite the last good index.
  if (fetched) in.shared->setLastGoodSpawnIndex(key.hostId, *fetched);
  const std::shared_ptr<const CodexSpawnIndex> spawn = in.shared->spawnIndexFor(key);

  std::vector<AgentSessionRef> refs;
  {
    // Looked-up sessions may lie outside the window, and where both hold a session the looked-up
    // ref replaces the window's in place. Window A, B with lookup B, C gives A, B, C, with B from
    // the lookup.
    EntriesByKey sessions;
    sessions.add(load->window.entries());
    std::vector<SessionCatalogEntry> looked;
    for (const AgentSessionRef& ref : load->priority) looked.push_back(SessionCatalogEntry{.ref = ref});
    sessions.add(looked);
    for (const SessionCatalogEntry& entry : sessions.take()) refs.push_back(entry.ref);
  }
  refs = applyLaunchModelHints(std::move(refs), in.launchModelHints);

  // The probe covers the merged list, since its answer is used below for stale runtime ids,
  // answered prompts, the runtime updates and the result's signals.
  const SessionRuntimeProbe probe = co_await in.prober->probe(handle, key.hostId, key.path, refs);
  refs = withoutStaleRuntimeIds(std::move(refs), probe);
  const std::vector<AgentSessionRef> stamped = stampSpawnedByAgent(std::move(refs), spawn->threadIds);
  reconcileAnsweredSuppressions(*in.suppressions, stamped, probe, key.hostId);

  // The map points into `stamped`, which is const and outlives it.
  std::map<std::string, const AgentSessionRef*> stampedByKey;
  for (const AgentSessionRef& ref : stamped) stampedByKey[ref.indexKey()] = &ref;
  // The rows keep what the host reported, including deleted entries and those of other projects
  // that a delta may bring. From the stamped refs they take only the spawned mark, and only
  // towards true; hints and dropped runtime ids do not reach them.
  std::vector<SessionCatalogEntry> rows = load->entries;
  for (SessionCatalogEntry& row : rows) {
    const auto found = stampedByKey.find(row.ref.indexKey());
    if (found != stampedByKey.end() && found->second->spawnedByAgent && !row.ref.spawnedByAgent) {
      row.ref = row.ref.withSpawnedByAgent(true);
    }
  }
  // The window gives the base. Entries read in this round then overwrite it and add looked-up
  // sessions from outside the window, while deleted ones and those of other projects are left out.
  std::map<std::string, FileFingerprint> fingerprints;
  for (const SessionCatalogEntry& entry : load->window.entries()) {
    fingerprints[entry.ref.indexKey()] = FileFingerprint{.mtimeMs = entry.mtimeMs, .size = entry.size};
  }
  for (const SessionCatalogEntry& entry : load->entries) {
    if (entry.deleted || entry.projectPath != key.path) continue;
    fingerprints[entry.ref.indexKey()] = FileFingerprint{.mtimeMs = entry.mtimeMs, .size = entry.size};
  }
  // Counted before the registry and the fetched sessions are merged into the index; afterwards the
  // new sessions would already be in it and the count would drop.
  const int newSessions = static_cast<int>(std::ranges::count_if(
      stamped, [&](const AgentSessionRef& ref) { return !index->entries.find(ref.indexKey()); }));

  // Awaited only here, so the registry loaded alongside the catalog work. The token is checked
  // after this wait, and an overtaken round skips the merge.
  const HostSessionRegistryPtr registry = co_await registryLoad;
  if (registry && (!in.token || in.status->isCurrent(in.token))) {
    index = mergeSessionIndexFromHost(index, *registry, key.path);
  }
  index = applyFetchedSessions(index, stamped, fingerprints);

  const Instant now = EventLoop::current().clock().now();
  // An unknown probe observed nothing, so its runtime updates carry no observation time.
  const std::optional<Instant> observedAt = probe.known ? std::optional<Instant>(now.toUtc()) : std::nullopt;
  HostCatalogRefreshOptions options{.revision = load->window.revision(),
                                    .completeProjectSnapshot = load->completeProjectSnapshot,
                                    .pageState = load->pageState};
  const HostCatalogRefreshResult written = co_await in.database->applyHostCatalogRefresh(
      std::move(rows), key.hostId, SessionRuntimeProber::runtimeUpdatesFor(key.hostId, observedAt, probe, stamped),
      std::move(options));

  RefreshOutcome outcome{
      .index = index,
      .result = resultFromRefs(stamped, false, *spawn, false, now,
                               runtimeSignalsFrom(probe, in.prober->promptMenuFirstSeen()))};
  // A newer attempt may have begun during the write. The rows are then already in the database's
  // hands, but this round must not replace the shared last good values.
  outcome.accepted = written.accepted && (!in.token || in.status->isCurrent(in.token));
  if (outcome.accepted) {
    in.shared->setLastGoodSessions(key, std::make_shared<const AgentSessionsResult>(outcome.result));
    in.shared->setLastGoodIndex(key, index);
    // Reported before the registry sync, so the status does not wait for it. The sync also needs a
    // profile and a configured project.
    in.status->succeed(in.token, written.changed, newSessions);
    if (in.profileId && projectId) {
      co_await syncHostSessionRegistryOrLog(in.registries, in.database, handle, key.hostId, index, *in.profileId,
                                            *projectId, key.path);
    }
  }
  co_return outcome;
}

// The steps of a round that may throw; runRound handles what comes out. An empty result means no
// connection, no catalog or an outcome that was not accepted, and the status and the round's flags
// tell these apart.
Task<std::optional<AgentSessionsResult>> roundBody(Ref ref, RoundInputs in, std::shared_ptr<RoundProgress> progress,
                                                   std::shared_ptr<CatalogRefreshRound> round) {
  const ProjectKey key = in.key;
  progress->database = in.database;
  const std::vector<ProjectConfig> projects = co_await currentProjects(ref.container());
  std::optional<std::string> projectId;
  for (const ProjectConfig& project : projects) {
    // Host and path must both match, as the same path can exist on two hosts. Without a match
    // `projectId` stays empty and the registry sync is skipped later.
    if (project.hostId == key.hostId && project.path == key.path) {
      projectId = project.id;
      break;
    }
  }
  const std::vector<std::string> scope = project_rules::nestedProjectPaths(key.hostId, projects, key.path);
  in.shared->prepareAgentSessionScope(key, scope);
  // Done before a connection is needed, so a project whose host is offline can still get rows from
  // its stored index.
  if (in.profileId) {
    co_await projectLegacySessionIndexIntoDatabase(in.database, in.store, in.rounds, key, *in.profileId, scope);
  }

  std::shared_ptr<SshHandle> handle = currentHostHandle(*in.connections, key.hostId);
  if (!handle) in.status->setPhase(in.token, SessionRefreshPhase::connecting);
  // Only a selected round waits for the host to become ready. A background round uses the handle
  // there is now, and without one it fails as not connected.
  if (in.priority == SessionRefreshPriority::selected) {
    const std::shared_ptr<HostConnection> connection = co_await in.connections->get(key.hostId);
    handle = co_await connection->readyHandle();
  }
  if (!handle) {
    in.status->fail(in.token, SessionListTransportFailure::hostNotConnected);
    co_return std::nullopt;
  }

  std::optional<AgentSessionsResult> result;
  // Both ways out of this part mark the first round settled; an exception is then passed on to
  // runRound.
  try {
    in.status->setPhase(in.token, SessionRefreshPhase::refreshing);
    // Started before the index is read, so a slow registry overlaps with the rest of the pass.
    auto registryLoad = registryOrNone(in.registries, handle, key.hostId).start();
    // The index in memory comes first, then the stored one, then an empty one to merge into.
    SessionIndexPtr index = in.shared->lastGoodIndex(key);
    if (!index) index = co_await in.store->read(key.hostId, key.path, scope);
    if (!index) index = emptySessionIndex();

    std::optional<RefreshOutcome> outcome =
        co_await applyCatalogRefreshOnce(in, handle, std::move(index), projectId, registryLoad);
    if (outcome && outcome->accepted) {
      result = std::move(outcome->result);
    } else if (outcome) {
      // The catalog was read but its outcome not accepted. The flag keeps this apart from a
      // failure, and the result stays empty.
      round->superseded = true;
    } else if (in.status->isCurrent(in.token) && in.rounds->legacyWaiters.contains(key)) {
      // No catalog could be loaded, but a legacy waiter wants this project. It inherits the token,
      // so the attempt stays open for it instead of ending with this round.
      in.rounds->handedOverTokens[key] = *in.token;
      progress->handedOver = true;
    }
    // Without a stream to list the project another way, the attempt just
    // ends: a catalog not filled yet (a host whose projects hold no
    // session) is no failed refresh, and a notice would offer a retry that
    // could only end the same way.
  } catch (...) {
    in.shared->markFirstRoundSettled(key);
    throw;
  }
  in.shared->markFirstRoundSettled(key);
  co_return result;
}

// Runs the body and always settles the round's bookkeeping after it. A failure of the body is
// logged, reported and recorded, and the awaiting caller sees an empty result instead of the
// exception.
Task<std::optional<AgentSessionsResult>> runRound(Ref ref, RoundInputs in,
                                                  std::shared_ptr<CatalogRefreshRound> round) {
  auto progress = std::make_shared<RoundProgress>();
  // Copied out first, because `in` is moved into the body and the steps after it still need these.
  const ProjectKey key = in.key;
  const Token token = in.token;
  const auto status = in.status;
  const auto rounds = in.rounds;
  std::optional<AgentSessionsResult> result;
  std::exception_ptr failure;
  try {
    result = co_await roundBody(ref, std::move(in), progress, round);
  } catch (...) {
    // Kept for later, since C++ forbids co_await inside a handler and recording the failure has to
    // wait on the database.
    failure = std::current_exception();
  }
  if (failure) {
    logFailure("session list", "catalog refresh of " + key.hostId + ":" + key.path, failure);
    status->fail(token, classifySessionListTransportError(failure));
    if (progress->database) {
      // An AppError while recording is only logged, so that the closing steps below still run.
      try {
        co_await progress->database->markHostSessionRuntimesUnknown(key.hostId, key.path);
        co_await progress->database->recordHostCatalogFailure(key.hostId, failure);
      } catch (const AppError& error) {
        logFailure("session list", "recording the failed refresh", error.what());
      }
    }
  }
  // A round that began no attempt (another was in flight) was overtaken by none.
  if (token && !status->isCurrent(token)) round->superseded = true;
  // A handed-over token now belongs to the legacy waiter; ending it here would close the attempt
  // under it.
  if (!progress->handedOver) status->end(token);
  // Compared by pointer, so a round removes only its own entry and not one that has since taken
  // the key.
  if (const auto found = rounds->inFlight.find(key); found != rounds->inFlight.end() && found->second == round) {
    rounds->inFlight.erase(found);
  }
  co_return result;
}

}  // namespace

// Starts a round, or joins the one in flight for this project. A joined round keeps the priority
// and inputs it began with, so a selected request that meets a background round gets that round.
// The generation plays no part.
std::shared_ptr<const CatalogRefreshRound> AgentSessionRefreshOperation::start(const ProjectKey& key,
                                                                              std::uint64_t /*generation*/,
                                                                              SessionRefreshPriority priority) const {
  const auto rounds = ref_.read(agentSessionRoundsProvider);
  if (const auto found = rounds->inFlight.find(key); found != rounds->inFlight.end()) return found->second;

  // Everything is read from the providers here, before the first wait, so a later change to them
  // does not alter a running round.
  RoundInputs in{.key = key,
                 .priority = priority,
                 .database = ref_.read(databaseProvider),
                 .shared = ref_.read(sessionListSharedStateProvider),
                 .rounds = rounds,
                 .status = ref_.read(sessionRefreshStatusProvider.notifier()),
                 .connections = ref_.read(connectionManagerProvider),
                 .store = ref_.read(sessionIndexStoreProvider),
                 .prober = ref_.read(sessionRuntimeProberProvider),
                 .spawnIndexes = ref_.read(codexSpawnIndexFetcherProvider),
                 .suppressions = ref_.read(answeredPromptSuppressionProvider.notifier()),
                 .registries = ref_.read(hostSessionRegistryLoadsProvider),
                 .profileId = *ref_.read(projectScopeProfileIdProvider)};
  in.windowLimit = sessionCatalogWindowLimitFor(*ref_.read(sessionCatalogWindowLimitProvider),
                                                SessionCatalogWindowKey{key.hostId, key.path});
  const SessionRestorePriorities& restored = *ref_.read(sessionRestorePriorityProvider);
  const auto restoredIds = restored.find(key);
  // These sessions are looked up by id, since the window may not reach far enough back to hold
  // them.
  in.priorityIds = priorityIdsOf(restoredIds == restored.end() ? std::vector<std::string>{} : restoredIds->second,
                                 *ref_.read(selectedAgentSessionProvider));
  in.launchModelHints = *ref_.read(launchModelHintsProvider);
  // Only chooses the first phase shown; the body looks the handle up again when it needs it.
  const bool live = currentHostHandle(*in.connections, key.hostId) != nullptr;
  in.token = in.status->begin(key, live ? SessionRefreshPhase::refreshing : SessionRefreshPhase::connecting);

  // Made before the task, because runRound marks this object as superseded and uses its pointer to
  // recognise its own entry.
  auto round = std::make_shared<CatalogRefreshRound>();
  round->result = runRound(ref_, std::move(in), round).start();
  rounds->inFlight[key] = round;
  return round;
}

Task<std::vector<ProjectConfig>> currentProjects(ProviderContainer& container) {
  co_return co_await valueOnceKnown(container, projectsProvider);
}

// Null stands both for no connection and for a connection without a handle at the moment.
std::shared_ptr<SshHandle> currentHostHandle(const ConnectionManager& connections, const std::string& hostId) {
  const auto connection = connections.peek(hostId);
  return connection ? connection->currentHandle() : nullptr;
}

// Drops a runtime id only when the probe shows the session running under its own id instead. With
// id a and runtime id b, a probe that finds only a clears b; one that finds b, or neither, keeps
// it, so an empty probe strips nothing.
std::vector<AgentSessionRef> withoutStaleRuntimeIds(std::vector<AgentSessionRef> refs,
                                                    const SessionRuntimeProbe& probe) {
  for (AgentSessionRef& ref : refs) {
    if (ref.runtimeId && *ref.runtimeId != ref.id && !probe.present.contains(*ref.runtimeId) &&
        probe.present.contains(ref.id)) {
      ref = ref.withoutRuntimeId();
    }
  }
  return refs;
}

Future<std::optional<AgentSessionsResult>> refreshAgentSessionsOnce(Ref ref, const ProjectKey& key,
                                                                    std::uint64_t generation,
                                                                    SessionRefreshPriority priority) {
  return (*ref.read(agentSessionRefreshOperationProvider))(key, generation, priority);
}

// Brings the project's window up to `limit` entries. A held window is updated by deltas from its
// revision, while a missing one starts from a first page; further pages then fill it. Gives
// nothing when the host does not answer or has no catalog yet. The load carries every entry read
// on the way, not only those of the window.
Task<std::optional<CatalogLoad>> loadHostCatalogWindow(std::shared_ptr<SessionListSharedState> shared,
                                                       std::shared_ptr<SshHandle> handle, ProjectKey key,
                                                       std::vector<std::string> priorityIds, std::int64_t limit) {
  const std::shared_ptr<HostSessionCatalogClient> client = shared->hostSessionCatalogClientFor(handle, key.hostId);
  std::erase_if(priorityIds, [](const std::string& id) { return id.empty(); });
  // Already settled with nothing, so later waits on it pass at once when there are no ids to look
  // up.
  Future<std::optional<SessionCatalogPage>> lookup = Future<std::optional<SessionCatalogPage>>::fromValue({});
  if (!priorityIds.empty()) lookup = lookupHolding(client, key.path, priorityIds).start();

  EntriesByKey entries;
  std::optional<HostCatalogPageState> pageState;
  std::optional<SessionCatalogWindow> window = shared->hostCatalogWindow(key);
  bool again = true;
  while (again) {
    again = false;
    if (!window) {
      const std::optional<SessionCatalogPage> page = co_await client->page(key.path, std::min(limit, kPageLimit));
      (void)co_await lookup;
      // The lookup was awaited first, so this exit leaves none running. Revision 0 without entries
      // means a catalog that is not filled yet; an empty page at a later revision is a real
      // answer.
      if (!page || (page->revision == 0 && page->entries.empty())) co_return std::nullopt;
      entries.add(page->entries);
      pageState = pageStateOf(*page, key.path);
      window = SessionCatalogWindow::fromPage(key.path, *page, limit);
      break;
    }
    // Deltas come in pages: each is asked against the window's current revision, with the cursor
    // of the page before, until no next cursor is given.
    std::optional<SessionCatalogDeltaCursor> cursor;
    while (true) {
      const std::optional<SessionCatalogDelta> delta = co_await client->delta(cursor, window->revision());
      if (!delta) co_return std::nullopt;
      // With a window at revision 40, a delta at revision 3 cannot be merged. The window is
      // dropped and the outer loop runs once more, now starting from a first page.
      if (delta->revision < window->revision()) {
        // The host's catalog was made anew: its revisions started over.
        shared->dropHostCatalogWindow(key);
        window.reset();
        again = true;
        break;
      }
      entries.add(delta->entries);
      window = window->mergeDelta(*delta);
      if (!delta->next) break;
      // The same cursor twice would ask for the same page without end, so the load gives up.
      if (cursor && *delta->next == *cursor) co_return std::nullopt;
      cursor = delta->next;
    }
  }

  // Each page asks for what is still missing, 200 at most. With a limit of 500 and 200 held, the
  // next requests are for 200 and then 100.
  while (window->hasMore() && static_cast<std::int64_t>(window->entries().size()) < limit) {
    std::optional<SessionCatalogCursor> after;
    if (!window->entries().empty()) {
      const SessionCatalogEntry& last = window->entries().back();
      // The next page continues after the last entry held, named by its sort time, agent and id,
      // so entries with equal times can still be told apart.
      after = SessionCatalogCursor{.at = last.activitySortMs(), .agent = last.ref.agent, .id = last.ref.id};
    }
    const std::int64_t held = static_cast<std::int64_t>(window->entries().size());
    const std::optional<SessionCatalogPage> page =
        co_await client->page(key.path, std::min(limit - held, kPageLimit), after);
    if (!page) co_return std::nullopt;
    entries.add(page->entries);
    pageState = pageStateOf(*page, key.path);
    window = window->mergePage(*page, limit);
    // A host that claims more but sends nothing new would page for ever.
    if (static_cast<std::int64_t>(window->entries().size()) <= held) break;
  }
  // Stored only once the pages are in, so an early exit above does not leave a half-filled window
  // for the next round.
  shared->setHostCatalogWindow(key, *window);

  CatalogLoad load{.window = *window};
  if (const std::optional<SessionCatalogPage> looked = co_await lookup) {
    entries.add(looked->entries);
    for (const SessionCatalogEntry& entry : looked->entries) load.priority.push_back(entry.ref);
  }
  load.entries = entries.take();
  // Empty when only deltas were read, as they say nothing about further pages.
  load.pageState = std::move(pageState);
  // Only a window with nothing left to page lists the whole project. With more to come, a session
  // missing from it may simply lie further back, so no snapshot is claimed.
  if (!window->hasMore()) {
    load.completeProjectSnapshot = CompleteProjectSnapshot{.entries = window->entries(), .projectPath = key.path};
  }
  co_return load;
}

// Copies a stored session index into the database's catalog, for a project that has no rows there
// yet. False means nothing was merged because there was no index, the attempt was already made, or
// rows exist.
Task<bool> projectLegacySessionIndexIntoDatabase(std::shared_ptr<AppDatabase> database,
                                                 std::shared_ptr<SessionIndexStore> store,
                                                 std::shared_ptr<AgentSessionRounds> rounds, ProjectKey key,
                                                 std::string profileId, std::vector<std::string> scope) {
  const SessionIndexPtr index = co_await store->read(key.hostId, key.path, scope);
  // Leaves before the attempt is noted, so an index that appears later still gets its turn.
  if (!index) co_return false;
  // The scope is part of the key, so a change in nested projects allows another attempt. As a JSON
  // array the parts stay distinct whatever characters the paths hold.
  Json attempt = Json::array({profileId, key.hostId, key.path, Json(scope)});
  // Noted before the database waits, so a second call with the same key stops here even while the
  // first is still running.
  if (!rounds->legacyCatalogProjectionAttempts.insert(toJsonText(attempt)).second) co_return false;
  const std::vector<HostSessionCatalogRow> rows = co_await database->watchHostCatalogSessions(key.hostId, key.path).first();
  // Existing rows win; the stored index only fills an empty catalog.
  if (!rows.empty()) co_return false;
  co_return co_await database->mergeLegacyHostCatalogEntries(legacyCatalogEntries(*index, key.path, refsFromIndex(*index)),
                                                             key.hostId);
}

// Rounds in flight, handed-over tokens and legacy attempts live in this one object, which is how
// separate calls see each other's work.
const Provider<AgentSessionRounds> agentSessionRoundsProvider(
    "agentSessionRounds", [](Ref) { return std::make_shared<AgentSessionRounds>(); });
const Provider<AgentSessionRefreshOperation> agentSessionRefreshOperationProvider(
    "agentSessionRefreshOperation", [](Ref ref) { return std::make_shared<AgentSessionRefreshOperation>(ref); });

}  // namespace vessa
