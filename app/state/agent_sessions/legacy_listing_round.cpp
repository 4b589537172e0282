/*
 * A round is one coroutine: runLegacyListingRound takes a status token, listOnHost does the host
 * work with it, and the code after that call either finishes the round or falls back to remembered
 * lists. Lists leave through emitIfNew or emitResult, and the project's last emitted result in the
 * shared state decides whether a list is news. Host work goes on once the instance is gone, so
 * code that resumes after a wait has to check mounted() before it shows anything. The token is
 * checked as well before the final list replaces the last good one.
 */
#include "state/agent_sessions/legacy_listing_round.h"

#include <algorithm>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/host_sessions/host_session_registry.h"
#include "domain/session_catalog/legacy_catalog_entries.h"
#include "services/connection/dead_link.h"
#include "services/connection/host_connection.h"
#include "services/discovery/session_index_store.h"
#include "state/agent_sessions/agent_session_refresh.h"
#include "state/agent_sessions/host_session_registry_loads.h"
#include "state/agent_sessions/session_hints.h"
#include "state/agent_sessions/session_list_shared_state.h"
#include "state/agent_sessions/session_runtime_providers.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_not_connected_error.h"
#include "state/discovery/session_discovery.h"
#include "state/observation/answered_prompt_suppression_provider.h"
#include "state/session_refresh/session_refresh_status.h"

namespace vessa {

namespace {

// Applies to the registry load and the profile read separately, so the two together can hold a
// round for up to 90 s before the listing starts.
constexpr Duration kHostStepLimit = seconds(45);

using Context = AgentSessionsRoundContext;

Instant now() { return EventLoop::current().clock().now(); }

bool connectedNow(const Context& c) { return currentHostHandle(*c.connections, c.key.hostId) != nullptr; }

// Overwrites the project's previous stamp. Discovery progress calls it too, so a long listing
// keeps the stamp moving; a successful round erases it.
void heartbeat(Context& c) { c.rounds->heartbeatMs[c.key] = now().millisecondsSinceEpoch(); }

AgentSessionsResult withChecking(const AgentSessionsResult& result, bool checking) {
  // Results are shared through pointers to const, so the flag is changed on a copy.
  AgentSessionsResult copy = result;
  copy.checking = checking;
  return copy;
}

// A list from the index alone, without runtime data.
AgentSessionsResult listOf(const Context& c, const SessionIndex& index, bool checking, bool stale) {
  // The dereference relies on spawnIndexFor giving an empty index, not null, for a host without
  // one.
  return resultFromRefs(refsFromIndex(index), checking, *c.shared->spawnIndexFor(c.key), stale, now());
}

Task<std::vector<AgentCliProfile>> profilesOrNone(Future<std::vector<AgentCliProfile>> profiles, std::string hostId) {
  try {
    // Only an AppError, from the read or the wait, becomes an empty list; another exception type
    // passes through and fails the round.
    co_return co_await withTimeout(std::move(profiles), kHostStepLimit, "CLI profiles");
  } catch (const AppError& error) {
    // Without profiles only the default config roots are listed.
    logFailure("session list", "reading the CLI profiles of " + hostId, error.what());
  }
  co_return std::vector<AgentCliProfile>{};
}

// The registry's newer records join the index; a registry that cannot be
// read only leaves the index as it is.
Task<SessionIndexPtr> mergeRegistry(std::shared_ptr<Context> c, std::shared_ptr<SshHandle> handle,
                                    SessionIndexPtr index) {
  const ProjectKey& key = c->key;
  try {
    const HostSessionRegistryPtr registry =
        co_await withTimeout(c->registries->load(handle, key.hostId), kHostStepLimit, "host session registry");
    const SessionIndexPtr merged = mergeSessionIndexFromHost(index, *registry, key.path);
    // This compares pointers: the merge counts as news only when it hands back another index
    // object than the one passed in.
    if (merged != index) {
      index = merged;
      emitIfNew(*c, listOf(*c, *index, c->shared->sessionDiscoveryChecking(key), false));
    }
  } catch (const AppError& error) {
    logFailure("session list", "merging the session registry of " + key.hostId, error.what());
  }
  co_return index;
}

Task<std::set<std::string>> spawnedIdsOf(std::shared_ptr<Context> c, std::shared_ptr<SshHandle> handle) {
  const std::optional<CodexSpawnIndex> fetched = co_await c->spawnIndexes->fetch(handle, c->key.hostId);
  // A failed fetch leaves the host's last good spawn index in place, and the ids below then come
  // from that one.
  if (fetched) c->shared->setLastGoodSpawnIndex(c->key.hostId, *fetched);
  co_return c->shared->spawnIndexFor(c->key)->threadIds;
}

// Takes the shared pointer by value, so the coroutine frame keeps the connection alive while the
// probe runs detached.
Task<void> probeLink(std::shared_ptr<HostConnection> connection) { (void)co_await connection->probeLiveness(); }

// The sessions written before the probe, their runtime ids checked against it.
struct Listed {
  SessionIndexPtr index;
  SessionRuntimeProbe probe;
  std::vector<AgentSessionRef> sessions;
};

// Steps that need the host; true when the round got as far as the final list.
Task<bool> listOnHost(std::shared_ptr<Context> c, std::optional<SessionRefreshToken> token, bool& reached,
                      SessionIndexPtr& index) {
  // The reference parameters are locals of runLegacyListingRound, which awaits this call. A throw
  // partway therefore still leaves it knowing whether the host was reached.
  const ProjectKey key = c->key;
  heartbeat(*c);
  if (!connectedNow(*c)) c->status->setPhase(token, SessionRefreshPhase::connecting);
  const std::shared_ptr<HostConnection> connection = co_await c->connections->get(key.hostId);
  const std::shared_ptr<SshHandle> handle = co_await connection->readyHandle();
  // The throw lands in the caller's failure branch, so remembered lists are still tried before the
  // error gets out.
  if (!handle) {
    c->status->fail(token, SessionListTransportFailure::hostNotConnected);
    throw HostNotConnectedError();
  }
  c->status->setPhase(token, SessionRefreshPhase::refreshing);
  // Set only once there is a handle. A failure after this point settles the project's first round;
  // a failure to connect does not, so its lists still count as being checked.
  reached = true;

  // A list prerendered as finished gets its checking mark once the host is reached, but only while
  // no round of the project has settled.
  if (c->prerendered && !c->prerendered->checking && !c->shared->firstRoundSettled(key)) {
    emitIfNew(*c, withChecking(*c->prerendered, true));
  }
  index = co_await mergeRegistry(c, handle, index);

  heartbeat(*c);
  std::vector<AgentCliProfile> profiles = co_await profilesOrNone(c->profiles, key.hostId);
  const AgentSessionsResultPtr previous = c->shared->lastGoodSessions(key);
  SessionDiscoveryRequest request{.hostId = key.hostId,
                                  .projectPath = key.path,
                                  .knownProjectPaths = c->hostPaths,
                                  .profiles = std::move(profiles),
                                  .priorityIds = c->restorePriority,
                                  .selectedIds = c->selectedIds,
                                  .startIndex = index,
                                  .lastFullListingAtMs = c->shared->lastReconcileAtMs(key).value_or(0)};
  // presenceKnown guards the dereference; without known presence the request keeps its default for
  // the active ids.
  if (previous && previous->presenceKnown) request.activeSessionIds = *previous->activeAgentTerminalSessionIds;
  // The callbacks own the context, and this one also the handle, so they stay valid if the
  // instance goes away during discovery.
  request.spawnedSessionIds = [c, handle] { return spawnedIdsOf(c, handle); };
  request.onProgress = [c] { heartbeat(*c); };
  request.onListed = [c, token](const SessionIndexPtr& listed) {
    // A round whose token has been superseded must not replace the index; a round without a token
    // may.
    if (!token || c->status->isCurrent(token)) c->shared->setLastGoodIndex(c->key, listed);
  };
  request.onFetched = [c](const SessionIndexPtr& fetched) {
    // Stored before the final list exists, so if a later step fails, the failure branch can still
    // build a stale list from it.
    c->shared->setLastGoodIndex(c->key, fetched);
    emitIfNew(*c, listOf(*c, *fetched, c->shared->sessionDiscoveryChecking(c->key), false));
  };
  const SessionDiscoveryResult listed = co_await c->discovery->list(handle, std::move(request));
  // Only a full listing moves this time, which the next request passes on as lastFullListingAtMs;
  // until there is one, that field is 0.
  if (listed.fullListing) c->shared->setLastReconcileAtMs(key, listed.roundAtMs);
  index = listed.index;
  if (!listed.adoptedGrokSessionIds.empty() && c->rediscoverProjects) c->rediscoverProjects();

  const SessionRuntimeProbe probe = co_await c->prober->probe(handle, key.hostId, key.path, refsFromIndex(*index),
                                                              listed.activeGrokSessionIds,
                                                              listed.activeGrokSessionIds);
  heartbeat(*c);
  if (c->projectId && c->profileId) {
    co_await syncHostSessionRegistryOrLog(c->registries, c->database, handle, key.hostId, index, *c->profileId,
                                          *c->projectId, key.path);
  }

  // From here on the suppressions, the database rows and the final list all use these sessions, so
  // they agree on the runtime ids.
  const std::vector<AgentSessionRef> sessions = withoutStaleRuntimeIds(refsFromIndex(*index), probe);
  reconcileAnsweredSuppressions(*c->suppressions, sessions, probe, key.hostId);
  const Instant observed = now();
  // An unknown probe leaves the time empty, so the runtime updates carry no observation time.
  const std::optional<Instant> observedAt = probe.known ? std::optional<Instant>(observed.toUtc()) : std::nullopt;
  // The listing is the project's whole list: its page row says so, so a
  // project without any session reads as empty, not as still loading.
  // Named, not a temporary of the await: GCC destroys those twice.
  HostCatalogRefreshOptions whole{.pageState = HostCatalogPageState{.hasMore = false, .projectPath = key.path}};
  const HostCatalogRefreshResult written = co_await c->database->applyHostCatalogRefresh(
      legacyCatalogEntries(*index, key.path, sessions), key.hostId,
      SessionRuntimeProber::runtimeUpdatesFor(key.hostId, observedAt, probe, sessions), std::move(whole));

  // A copy, taken before removeAll below, so this round's final list is still built with the full
  // set of hints.
  const LaunchModelHints hints = c->launchModelHints->state();
  std::vector<std::string> hinted;
  for (const AgentSessionRef& session : sessions) {
    // A session that names its own model no longer needs its hint. With hints for a and b and a
    // model only on a, just a's hint is removed.
    if (session.model && hints.contains(session.id)) hinted.push_back(session.id);
  }
  if (!hinted.empty()) c->launchModelHints->removeAll(hinted);
  const AgentSessionsResult final =
      resultFromRefs(applyLaunchModelHints(sessions, hints), false, *c->shared->spawnIndexFor(key), false, observed,
                     runtimeSignalsFrom(probe, c->prober->promptMenuFirstSeen()));

  // Gone instance, refused database write or newer attempt: the last good list stays untouched.
  // The host did answer, so the first round still settles. No wait follows this check, so nothing
  // else on the loop can run between it and the updates below.
  if (!c->mounted() || !written.accepted || (token && !c->status->isCurrent(token))) {
    c->status->end(token);
    c->shared->markFirstRoundSettled(key);
    co_return false;
  }
  c->shared->setLastGoodIndex(key, index);
  const auto result = std::make_shared<const AgentSessionsResult>(final);
  c->shared->setLastGoodSessions(key, result);
  const int newSessions = static_cast<int>(std::ranges::count_if(sessions, [&](const AgentSessionRef& session) {
    // Compares with the index the round started from, so sessions merged from the registry count
    // as new too. Starting with a and b and ending with a, b and c gives 1; without a start index
    // it gives 3.
    return !c->startIndex || !c->startIndex->entries.find(session.indexKey());
  }));
  c->status->succeed(token, written.changed, newSessions);
  c->status->end(token);
  // A list equal to the last emitted one is not sent here; finish then serves an instance that has
  // shown nothing yet.
  if (c->shared->recordResultEmission(key, result)) {
    // The bump waits until the current stretch of code is done, so the list below is handed out
    // first. The instance may go in between, hence the second mounted() check.
    EventLoop::current().postMicrotask([c] {
      if (c->mounted()) c->snapshotRevision->bump(c->key);
    });
    emitResult(*c, *result);
  }
  c->rounds->heartbeatMs.erase(key);
  co_return true;
}

// Step 23: nothing new to show, but an instance that showed nothing yet
// shows what the project last showed.
void finish(Context& c, const std::optional<SessionRefreshToken>& token, bool reached) {
  // After a successful listing the token has already been ended in listOnHost, so end has to
  // accept it a second time.
  c.status->end(token);
  if (reached) c.shared->markFirstRoundSettled(c.key);
  if (c.emitted || !c.mounted()) return;
  if (const AgentSessionsResultPtr last = c.shared->lastEmittedResult(c.key)) {
    // Sent with emitResult because emitIfNew would hold back a list that equals the last emitted
    // one.
    emitResult(c, *last);
  } else if (const AgentSessionsResultPtr good = c.shared->lastGoodSessions(c.key)) {
    emitResult(c, *good);
  }
}

// Settles the round without showing anything. The failure branch also uses it while mounted, once
// it has shown its list or has none.
void endUnmounted(Context& c, const std::optional<SessionRefreshToken>& token, bool reached) {
  c.status->end(token);
  if (reached) c.shared->markFirstRoundSettled(c.key);
}

}  // namespace

void emitResult(AgentSessionsRoundContext& context, const AgentSessionsResult& result) {
  if (context.emit) context.emit(result);
  context.emitted = true;
}

void emitIfNew(AgentSessionsRoundContext& context, const AgentSessionsResult& result) {
  // Checked before recording: otherwise a list that nobody saw would become the last emitted one
  // and be held back from the next instance.
  if (!context.mounted()) return;
  if (context.shared->recordResultEmission(context.key, std::make_shared<const AgentSessionsResult>(result))) {
    emitResult(context, result);
  }
}

// On failure the fallbacks run in this order: last good sessions, last good index, index read from
// the store, and at last the failure itself is rethrown.
Task<void> runLegacyListingRound(std::shared_ptr<AgentSessionsRoundContext> c) {
  const ProjectKey key = c->key;
  std::optional<SessionRefreshToken> token;
  // A handed-over token is removed as it is taken, so a single round continues that attempt.
  if (const auto handed = c->rounds->handedOverTokens.find(key); handed != c->rounds->handedOverTokens.end()) {
    token = handed->second;
    c->rounds->handedOverTokens.erase(handed);
  } else {
    token = c->status->begin(key, connectedNow(*c) ? SessionRefreshPhase::refreshing : SessionRefreshPhase::connecting);
  }
  // Set before the first wait, so a disposal during the round finds the token.
  c->legacyToken = token;

  bool reached = false;
  SessionIndexPtr index = c->startIndex ? c->startIndex : emptySessionIndex();
  // C++ allows no co_await inside a catch block, so the error is kept and handled after it.
  std::exception_ptr failure;
  try {
    // If the last emission was an interim list, it goes out again unmarked, so finish cannot fall
    // back on one that still reads as checking.
    if (const AgentSessionsResultPtr last = c->shared->lastEmittedResult(key); last && last->checking) {
      emitIfNew(*c, withChecking(*last, false));
    }
    const bool listed = co_await listOnHost(c, token, reached, index);
    // On false, listOnHost has already ended the token and settled the first round.
    if (!listed) co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    finish(*c, token, reached);
    co_return;
  }

  logFailure("session list", "listing " + key.hostId + ":" + key.path, failure);
  if (!c->mounted()) {
    endUnmounted(*c, token, reached);
    co_return;
  }
  c->status->fail(token, classifySessionListTransportError(failure));
  c->status->end(token);
  try {
    // The host could not be read, so the stored runtime states no longer count as current. If this
    // write fails, the fallback list is still shown.
    co_await c->database->markHostSessionRuntimesUnknown(key.hostId, key.path);
  } catch (const AppError& error) {
    logFailure("session list", "marking the runtimes of " + key.path + " unknown", error.what());
  }
  if (!c->mounted()) {
    endUnmounted(*c, token, reached);
    co_return;
  }
  if (errorSuggestsDeadLink(failure)) {
    // Spawned rather than awaited, so a slow probe does not delay the fallback list.
    if (const auto connection = c->connections->peek(key.hostId)) spawn(probeLink(connection), "liveness probe");
  }

  if (const AgentSessionsResultPtr good = c->shared->lastGoodSessions(key)) {
    const auto stale = std::make_shared<const AgentSessionsResult>(staleAgentSessionsResult(*good));
    // The recording comes first and so always runs. An instance that has shown nothing gets the
    // list even when it equals the last emitted one.
    if (c->shared->recordResultEmission(key, stale) || !c->emitted) emitResult(*c, *stale);
    c->rounds->heartbeatMs.erase(key);
    endUnmounted(*c, token, reached);
    co_return;
  }
  SessionIndexPtr stored = c->shared->lastGoodIndex(key);
  if (!stored) {
    std::exception_ptr unreadable;
    try {
      stored = co_await c->store->read(key.hostId, key.path, c->nestedPaths);
    } catch (...) {
      unreadable = std::current_exception();
    }
    if (unreadable) {
      c->rounds->heartbeatMs.erase(key);
      // A store that cannot be read replaces the round's own error, which has been logged above.
      std::rethrow_exception(unreadable);
    }
    if (!c->mounted()) {
      endUnmounted(*c, token, reached);
      co_return;
    }
  }
  c->rounds->heartbeatMs.erase(key);
  if (!stored) {
    endUnmounted(*c, token, reached);
    std::rethrow_exception(failure);
  }
  // Built from the index alone and marked stale. If it is held back as already emitted, finish
  // still serves an instance that has shown nothing.
  emitIfNew(*c, listOf(*c, *stored, false, true));
  finish(*c, token, reached);
}

}  // namespace vessa
