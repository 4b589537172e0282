/*
 * Runs one refresh of a project's session list and feeds the stream its views listen to.
 * watchAgentSessions collects the providers' values into a shared context and registers the
 * disposal hook; the generated stream then drives runRound over that context. The round emits a
 * list from memory or disk first, then waits on the project's catalog round, and falls back to the
 * legacy listing when that yields no result. Waiting marks and status tokens live in the shared
 * rounds object, so disposal has to withdraw what this instance left there.
 */
#include "state/agent_sessions/agent_sessions_stream.h"

#include <memory>

#include "core/async/event_loop.h"
#include "domain/projects/project_rules.h"
#include "services/discovery/session_index_store.h"
#include "state/agent_cli/agent_cli_profiles.h"
#include "state/agent_sessions/agent_session_refresh.h"
#include "state/agent_sessions/host_session_registry_loads.h"
#include "state/agent_sessions/legacy_listing_round.h"
#include "state/agent_sessions/session_hints.h"
#include "state/agent_sessions/session_list_shared_state.h"
#include "state/agent_sessions/session_runtime_providers.h"
#include "state/app_core/core_providers.h"
#include "state/auth/project_scope.h"
#include "state/connection/connection_manager.h"
#include "state/discovery/project_discovery.h"
#include "state/discovery/session_discovery.h"
#include "state/observation/answered_prompt_suppression_provider.h"
#include "state/session_refresh/session_refresh_status.h"

namespace vessa {

namespace {

using Context = AgentSessionsRoundContext;

// What a disposed instance leaves: it no longer waits, and the attempts it
// owned (handed to it, or begun by its own listing round) end.
void onDisposed(const std::shared_ptr<Context>& c) {
  c->rounds->legacyWaiters.erase(c->key);
  std::optional<SessionRefreshToken> removed;
  // The token awaited from the catalog round takes precedence over the one from the own listing.
  // The handed-over entry is erased only if it equals that token: an entry for another attempt
  // stays for its owner.
  const std::optional<SessionRefreshToken> mine = c->waitToken ? c->waitToken : c->legacyToken;
  if (const auto handed = c->rounds->handedOverTokens.find(c->key);
      mine && handed != c->rounds->handedOverTokens.end() && handed->second == *mine) {
    removed = handed->second;
    c->rounds->handedOverTokens.erase(handed);
  }
  // Runs after the disposal callback has returned. It captures the status notifier and tokens by
  // value, so it does not need the context.
  EventLoop::current().postMicrotask([status = c->status, removed, legacy = c->legacyToken] {
    status->end(removed);
    status->end(legacy);
  });
}

Task<void> runRound(std::shared_ptr<Context> c, std::shared_ptr<AgentSessionRefreshOperation> refresh,
                    ProviderContainer& container) {
  const ProjectKey key = c->key;
  const std::vector<ProjectConfig> projects = co_await currentProjects(container);
  if (!c->mounted()) co_return;
  // With no matching project, projectId keeps its initial value and the round still goes on.
  for (const ProjectConfig& project : projects) {
    if (project.hostId == key.hostId && project.path == key.path) {
      c->projectId = project.id;
      break;
    }
  }
  c->hostPaths = project_rules::hostProjectPaths(key.hostId, projects);
  c->nestedPaths = project_rules::nestedProjectPaths(c->hostPaths, key.path);
  c->shared->prepareAgentSessionScope(key, c->nestedPaths);
  if (!c->mounted()) co_return;

  // The remembered list is recorded as last emitted before it goes out.
  if (const AgentSessionsResultPtr good = c->shared->lastGoodSessions(key)) {
    c->shared->setLastEmittedResult(key, good);
    emitResult(*c, *good);
  }
  SessionIndexPtr index = c->shared->lastGoodIndex(key);
  bool fromDisk = false;
  // Memory comes first, then the store, then an empty index, so startIndex is never null. Only an
  // index the store returned sets fromDisk; the empty one must not be shown as a list.
  if (!index) {
    index = co_await c->store->read(key.hostId, key.path, c->nestedPaths);
    fromDisk = index != nullptr;
  }
  if (!index) index = emptySessionIndex();
  c->startIndex = index;
  if (fromDisk && !c->emitted) {
    const bool checking =
        c->shared->sessionDiscoveryPrerenderChecking(currentHostHandle(*c->connections, key.hostId) != nullptr, key);
    c->prerendered = std::make_shared<const AgentSessionsResult>(
        resultFromRefs(refsFromIndex(*index), checking, *c->shared->spawnIndexFor(key), false,
                       EventLoop::current().clock().now()));
    emitIfNew(*c, *c->prerendered);
  }

  // Reading the store may have suspended, so an instance disposed meanwhile stops here, before it
  // starts a round.
  if (!c->mounted()) co_return;
  const std::shared_ptr<const CatalogRefreshRound> round = refresh->start(key, 0, SessionRefreshPriority::selected);
  const auto statuses = c->status->sharedState();
  // Looked up after start, so that an attempt the round has just begun can be found.
  if (const auto found = statuses->find(key); found != statuses->end() && found->second.attemptId) {
    c->waitToken = SessionRefreshToken{.attemptId = *found->second.attemptId, .key = key};
  }
  c->rounds->legacyWaiters.insert(key);
  std::optional<AgentSessionsResult> result;
  std::exception_ptr failure;
  // The failure is held until the waiting mark is erased, then rethrown. It therefore ends the
  // stream with an error and does not lead to the legacy listing; only an empty result does.
  try {
    result = co_await round->result;
  } catch (...) {
    failure = std::current_exception();
  }
  c->rounds->legacyWaiters.erase(key);
  if (failure) std::rethrow_exception(failure);
  if (!c->mounted() || round->superseded) co_return;
  if (result) {
    c->rounds->heartbeatMs.erase(key);
    const auto shown = std::make_shared<const AgentSessionsResult>(*result);
    // The emission is recorded first in every case. An instance that has shown nothing yet emits
    // even when the record reports nothing new, or its view would stay without a list.
    if (c->shared->recordResultEmission(key, shown) || !c->emitted) emitResult(*c, *shown);
    co_return;
  }
  co_await runLegacyListingRound(c);
}

}  // namespace

Stream<AgentSessionsResult> watchAgentSessions(Ref ref, const ProjectKey& key) {
  auto c = std::make_shared<Context>();
  c->key = key;
  // The connection manager and the host's profiles are watched, so a change in them rebuilds the
  // instance; the values below are read once.
  c->connections = ref.watch(connectionManagerProvider);
  c->profiles = ref.watch(agentCliProfilesProvider(key.hostId).future());
  c->status = ref.read(sessionRefreshStatusProvider.notifier());
  c->database = ref.read(databaseProvider);
  c->shared = ref.read(sessionListSharedStateProvider);
  c->rounds = ref.read(agentSessionRoundsProvider);
  c->store = ref.read(sessionIndexStoreProvider);
  c->discovery = ref.read(sessionDiscoveryProvider);
  c->registries = ref.read(hostSessionRegistryLoadsProvider);
  c->prober = ref.read(sessionRuntimeProberProvider);
  c->spawnIndexes = ref.read(codexSpawnIndexFetcherProvider);
  c->suppressions = ref.read(answeredPromptSuppressionProvider.notifier());
  c->launchModelHints = ref.read(launchModelHintsProvider.notifier());
  c->snapshotRevision = ref.read(sessionSnapshotRevisionProvider.notifier());
  c->profileId = *ref.read(projectScopeProfileIdProvider);
  const SessionRestorePriorities& restored = *ref.read(sessionRestorePriorityProvider);
  if (const auto found = restored.find(key); found != restored.end()) c->restorePriority = found->second;
  // Takes the selection of every slot, without filtering by project.
  for (const auto& [slot, session] : *ref.read(selectedAgentSessionProvider)) c->selectedIds.push_back(session.id);
  ProviderContainer& container = ref.container();
  c->rediscoverProjects = [&container] { container.invalidate(discoveryProvider); };
  ref.onDispose([c] { onDisposed(c); });

  auto refresh = ref.read(agentSessionRefreshOperationProvider);
  return Stream<AgentSessionsResult>::generate(
      [ref, c, refresh, &container](StreamEmitter<AgentSessionsResult> out) -> Task<void> {
        c->mounted = [ref, out] { return ref.mounted() && !out.isStopped(); };
        c->emit = [out](const AgentSessionsResult& result) { out.emit(result); };
        // The emitter holds the stream, whose body holds the context.
        struct Release {
          Context& context;
          // Runs however the body ends, also by exception. Clearing emit breaks the ownership
          // cycle from context to emitter to stream and back, and anyone still holding the context
          // then finds it unmounted.
          ~Release() {
            context.mounted = [] { return false; };
            context.emit = nullptr;
          }
        } release{*c};
        co_await runRound(c, refresh, container);
      });
}

const ProviderFamily<StreamProvider<AgentSessionsResult>, ProjectKey> agentSessionsProvider(
    "agentSessions", watchAgentSessions, {.autoDispose = true});

}  // namespace vessa
