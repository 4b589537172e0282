/*
 * Turns the database's rows about hosts, projects and sessions into streams and combines them into
 * the values a session list reads. The watch functions each map one database query, while the
 * build functions watch other providers and derive read-only results. The longest path takes
 * catalog rows, tmux sessions and runtime terminals through decoding and a projection into one
 * bucketed, ordered structure per project. That builder also keeps each project's last order in a
 * shared cache, which the merge has to read before the new order replaces it. The provider
 * definitions at the end tie each function to its key and lifetime.
 */
#include "state/session_catalog/reactive_session_catalog.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "core/async/event_loop.h"
#include "database/app_database.h"
#include "domain/session_catalog/catalog_session_ref_decoder.h"
#include "domain/session_catalog/session_projection.h"
#include "domain/session_catalog/session_reactive_projection.h"
#include "domain/session_list/session_time_buckets.h"
#include "state/app_core/core_providers.h"
#include "state/discovery/project_discovery.h"
#include "state/host_sessions/host_all_tmux_sessions.h"

namespace vessa {
namespace {

// Each reader keeps its own cache, so one reader's retainRows never evicts
// what another still decodes.
const ProviderFamily<Provider<CatalogSessionRefDecoder>, ProjectCatalogKey> structureRefDecoderProvider(
    "catalogSessionRefDecoder", [](Ref, const ProjectCatalogKey&) { return std::make_shared<CatalogSessionRefDecoder>(); },
    {.autoDispose = true});

// Lives as long as the container, so a project left and opened again keeps
// its order of tied sessions.
struct SessionOrderCache {
  // Only the structure builder fills this map. An entry is replaced when its project is built
  // again and is not removed when the project closes.
  std::map<ProjectCatalogKey, std::vector<CatalogSessionListEntry>> entriesByProject;
};
const Provider<SessionOrderCache> sessionOrderCacheProvider("projectCatalogSessionOrderCache",
                                                            [](Ref) { return std::make_shared<SessionOrderCache>(); });

// The stream reads the database's tables: it keeps the database while it
// delivers.
template <class Row, class F>
auto mappedRows(const std::shared_ptr<AppDatabase>& database, Stream<Row> rows, F transform) {
  // The captured pointer is never used by the lambda; it is there so that the mapped stream owns a
  // share of the database. Dropping it as unused would remove that hold.
  return rows.map([database, transform = std::move(transform)](const Row& value) { return transform(value); });
}

std::vector<TmuxSession> tmuxSessionsOf(const std::vector<HostTmuxSessionRow>& rows) {
  std::vector<TmuxSession> sessions;
  sessions.reserve(rows.size());
  for (const auto& row : rows) sessions.push_back(tmuxSessionOfRow(row));
  return sessions;
}

// The plain deduced return type drops the reference, so this hands on a copy of the rows instead
// of a reference to the stream's value.
const auto asStored = [](const auto& rows) { return rows; };

// An agent session and a tmux session never share a key. It views the
// entry, which outlives the merge, so keying thousands of entries copies none.
struct OrderKey {
  // Null marks a tmux entry, and only then does `tmuxName` count.
  const AgentSessionKey* agentSession = nullptr;
  std::string_view tmuxName;

  bool operator==(const OrderKey& other) const {
    // Kinds are compared first, so the dereference below happens only when both sides hold an
    // agent key.
    if ((agentSession == nullptr) != (other.agentSession == nullptr)) return false;
    return agentSession ? *agentSession == *other.agentSession : tmuxName == other.tmuxName;
  }
  // An agent key and a tmux name may share a hash value; equality still keeps them apart.
  std::size_t hash() const { return agentSession ? agentSession->hash() : std::hash<std::string_view>()(tmuxName); }
};

// The key points into `entry`, so it must be given an entry that stays in place while the key is
// in use, not a temporary. An entry with neither key nor name would give the empty name, and all
// such entries would count as one.
OrderKey orderKeyOf(const CatalogSessionListEntry& entry) {
  if (entry.key) return {.agentSession = &*entry.key};
  return {.tmuxName = entry.tmuxName ? std::string_view(*entry.tmuxName) : std::string_view()};
}

// Sorted first, so the map fills at its end instead of being searched per
// row; of rows with one index key the last wins, as assignment would.
std::map<std::string, AgentSessionKey> keysByIndexKeyOf(std::vector<std::pair<std::string, AgentSessionKey>> keys) {
  // The sort has to be stable, because the loop below takes the last of equal keys to be the last
  // one given. For example (b,1), (a,2), (b,3) sorts to (a,2), (b,1), (b,3); (b,1) is skipped,
  // which leaves a with 2 and b with 3.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<std::string, AgentSessionKey> map;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Compares with the following element, which has not been moved from yet. Looking back at the
    // previous one would read a string that may already be gone.
    if (i + 1 < keys.size() && keys[i + 1].first == keys[i].first) continue;
    map.emplace_hint(map.end(), std::move(keys[i]));
  }
  return map;
}

// Current data only: loading or failed counts as none.
template <class T>
const T* currentData(const AsyncValue<T>& value) {
  // Stricter than valueOrNull alone: a value still present during loading or beside an error is
  // refused as well.
  return value.isLoading() || value.hasError() ? nullptr : value.valueOrNull();
}

}  // namespace

Stream<std::vector<HostSessionCatalogRow>> watchCatalogSessionRows(Ref ref, const ProjectCatalogKey& key) {
  // Watched rather than read, so that a replaced database starts the stream again on the new one.
  // The other watch functions rely on the same.
  auto database = ref.watch(databaseProvider);
  return mappedRows(database, database->watchHostCatalogSessions(key.hostId, key.projectPath),
                    asStored);
}

Stream<std::vector<HostSessionRuntimeRow>> watchCatalogSessionRuntimes(Ref ref, const ProjectCatalogKey& key) {
  auto database = ref.watch(databaseProvider);
  return mappedRows(database, database->watchHostSessionRuntimes(key.hostId, key.projectPath),
                    asStored);
}

std::shared_ptr<const CatalogSessionRuntimeTerminals> buildCatalogSessionRuntimeTerminals(Ref ref,
                                                                                        const ProjectCatalogKey& key) {
  CatalogSessionRuntimeTerminals terminals;
  if (const auto* rows = currentData(ref.watch(catalogSessionRuntimesProvider(key)))) {
    for (const auto& row : *rows) {
      const auto agent = agentKindByName(row.agent);
      // A row without a terminal adds no entry, so looking up its session finds nothing and the
      // stored reference is used unchanged.
      if (!agent || !row.terminalSessionId) continue;
      // This key has to equal the one decodeCatalogRows builds from the decoded reference, since
      // that is what looks it up. If two rows give the same key, the later one wins.
      terminals.terminalsBySession[agentSessionKeyFromStorageId(*agent, row.hostId, row.sessionId)] =
          *row.terminalSessionId;
    }
  }
  return std::make_shared<const CatalogSessionRuntimeTerminals>(std::move(terminals));
}

Stream<std::vector<TmuxSession>> watchProjectTmuxSessions(Ref ref, const ProjectCatalogKey& key) {
  auto database = ref.watch(databaseProvider);
  return mappedRows(database, database->watchHostTmuxSessions(key.hostId, false, key.projectPath), tmuxSessionsOf);
}

Stream<std::vector<TmuxSession>> watchHostUnsortedTmuxSessions(Ref ref, const std::string& hostId) {
  auto database = ref.watch(databaseProvider);
  return mappedRows(database, database->watchHostTmuxSessions(hostId), tmuxSessionsOf);
}

Stream<std::optional<HostCatalogProjectPageRow>> watchCatalogProjectPage(Ref ref, const ProjectCatalogKey& key) {
  auto database = ref.watch(databaseProvider);
  return mappedRows(database, database->watchHostCatalogProjectPage(key.hostId, key.projectPath),
                    asStored);
}

std::shared_ptr<const CatalogProjectPageState> buildCatalogProjectPageState(Ref ref, const ProjectCatalogKey& key) {
  const auto page = ref.watch(catalogProjectPageProvider(key));
  // An empty `page` has two meanings: nothing has been delivered yet, or the delivered result says
  // there is no such row. `resolved` tells them apart. Error and loading are carried alongside, so
  // a page can be present together with either.
  return std::make_shared<const CatalogProjectPageState>(CatalogProjectPageState{
      .error = page.error(),
      .loading = page.isLoading(),
      .page = page.valueOrNull() ? *page.valueOrNull() : std::nullopt,
      .resolved = page.hasValue(),
  });
}

Stream<std::optional<HostCatalogSyncStateRow>> watchHostCatalogSyncState(Ref ref, const std::string& hostId) {
  auto database = ref.watch(databaseProvider);
  return mappedRows(database, database->watchHostCatalogSyncState(hostId), asStored);
}

Stream<std::vector<HostProjectActivityRow>> watchHostProjectActivities(Ref ref) {
  auto database = ref.watch(databaseProvider);
  return mappedRows(database, database->watchHostProjectActivities(), asStored);
}

Stream<std::optional<HostProjectActivityRow>> watchHostProjectActivity(Ref ref, const ProjectCatalogKey& key) {
  auto database = ref.watch(databaseProvider);
  return mappedRows(database, database->watchHostProjectActivity(key.hostId, key.projectPath), asStored);
}

// A project that was not found and one found without an activity both come out as none. The lookup
// uses find because the map's own operator[] would insert and cannot be called on a const map.
std::optional<Instant> ProjectDiscoveryActivities::operator[](const std::string& projectId) const {
  const auto found = byProject.find(projectId);
  return found == byProject.end() ? std::nullopt : found->second;
}

std::shared_ptr<const ProjectDiscoveryActivities> buildProjectDiscoveryActivities(Ref ref) {
  ProjectDiscoveryActivities activities;
  // Any value discovery holds counts here, even during a reload; without one the map stays empty.
  if (const auto* entries = ref.watch(discoveryProvider).valueOrNull()) {
    for (const auto& entry : *entries) activities.byProject[entry.project.id] = entry.lastActivity;
  }
  return std::make_shared<const ProjectDiscoveryActivities>(std::move(activities));
}

std::shared_ptr<const std::optional<Instant>> buildProjectDiscoveryActivity(Ref ref, const std::string& projectId) {
  return std::make_shared<const std::optional<Instant>>(
      ref.watch(discoveryProvider.select([projectId](const AsyncValue<std::vector<ProjectEntry>>& value) {
        // Selecting inside the watch narrows the dependency to this one project's time, so a
        // discovery result that changes only other projects does not rebuild this value.
        if (const auto* entries = value.valueOrNull()) {
          for (const auto& entry : *entries) {
            if (entry.project.id == projectId) return entry.lastActivity;
          }
        }
        // Written out as a typed empty optional because the lambda's return type is deduced, and
        // both returns must agree on it.
        return std::optional<Instant>();
      })));
}

// The number itself carries no meaning. A different value from before is enough to rebuild the
// structure that watches it.
void SessionBucketEpochNotifier::changed() { setState(std::make_shared<const int>(state() + 1)); }

std::vector<DecodedCatalogRow> decodeCatalogRows(CatalogSessionRefDecoder& decoder,
                                                 const std::vector<HostSessionCatalogRow>& rows,
                                                 const CatalogSessionRuntimeTerminals& terminals) {
  std::vector<DecodedCatalogRow> decodedRows;
  decodedRows.reserve(rows.size());
  // An unreadable row leaves the rest of the list as it is.
  decoder.decodeRows(rows, [&](const HostSessionCatalogRow& row, const AgentSessionRef* ref) {
    const auto agent = agentKindByName(row.agent);
    // Two separate cases end here: an agent name this build has no kind for, and a reference the
    // decoder could not read.
    if (!agent || !ref) return;
    // The reference into the vector holds only until the next emplace_back, so it is used within
    // this one callback and not kept.
    DecodedCatalogRow& decoded = decodedRows.emplace_back();
    decoded.row = &row;
    // The session id and flavor come from the decoded reference and the host from the row, so the
    // key cannot be built before decoding has succeeded.
    decoded.key = {.agent = *agent, .hostId = row.hostId, .piFlavor = ref->piFlavor, .sessionId = ref->id};
    decoded.cached = ref;
    // Only a ref with a runtime id can be resolved to something else.
    if (!ref->runtimeId) return;
    // Without a known terminal `resolved` stays empty and ref() falls back to the cached
    // reference, its runtime id included. A copy is therefore made only for sessions that have
    // both.
    if (const auto terminal = terminals[decoded.key]) decoded.resolved = resolveRuntimePointer(*ref, {*terminal});
  });
  return decodedRows;
}

std::shared_ptr<const ProjectCatalogSessionStructure> buildProjectCatalogSessionStructure(Ref ref,
                                                                                        const ProjectCatalogKey& key) {
  // The value is ignored; watching it is what makes a call to changed() run this builder again.
  // The clock read below is not watched, so the passing of time alone would leave sessions in
  // their old buckets.
  ref.watch(sessionBucketEpochProvider(key));
  // Kept as a local until the end, because the decoded rows below point into the list it holds.
  const auto rowsValue = ref.watch(catalogSessionRowsProvider(key));
  // A static empty list lets both branches below name an existing vector, so the reference binds
  // without copying the rows.
  static const std::vector<HostSessionCatalogRow> kNoRows;
  const auto& rows = rowsValue.valueOrNull() ? *rowsValue.valueOrNull() : kNoRows;
  const auto decoder = ref.watch(structureRefDecoderProvider(key));
  const auto tmux = ref.watch(projectTmuxSessionsProvider(key));
  const auto terminals = ref.watch(catalogSessionRuntimeTerminalsProvider(key));
  // Taken once, so that every session of this build is put into buckets against the same moment.
  const Instant now = EventLoop::current().clock().now();

  ProjectCatalogSessionStructure structure{.rowsLoaded = rowsValue.hasValue(), .tmuxLoaded = tmux.hasValue()};
  std::vector<CatalogSessionListEntry> entries;
  std::vector<const AgentSessionRef*> listed;
  std::vector<std::pair<std::string, AgentSessionKey>> indexKeys;
  entries.reserve(rows.size());
  listed.reserve(rows.size());
  indexKeys.reserve(rows.size());
  auto decodedRows = decodeCatalogRows(*decoder, rows, *terminals);
  // Iterates by reference on purpose: `listed` collects pointers that may lead into an element's
  // `resolved`. For the same reason `decodedRows` must not grow, shrink or be moved before the
  // projection is done.
  for (DecodedCatalogRow& decoded : decodedRows) {
    const AgentSessionRef& session = decoded.ref();
    // Skipped before all three lists are filled, so a session started by another agent gets no
    // entry, no index key and no say in the projection's tmux claims.
    if (session.spawnedByAgent) continue;
    const Instant sortTime = Instant::fromMillisecondsSinceEpoch(decoded.row->activitySortMs, true);
    entries.push_back({.key = decoded.key, .sortTime = sortTime, .bucketIndex = sessionTimeBucketIndex(sortTime, now)});
    // The entry above took a copy of the key, so it can be moved here. Swapping the two statements
    // would give the entry an emptied key.
    indexKeys.emplace_back(session.indexKey(), std::move(decoded.key));
    listed.push_back(&session);
  }
  // Has to be complete before the claims are handled, as they find their owners through it.
  structure.keysByIndexKey = keysByIndexKeyOf(std::move(indexKeys));

  static const std::vector<TmuxSession> kNoTmux;
  const auto projection =
      buildProjectSessionProjectionFromViews(listed, tmux.valueOrNull() ? *tmux.valueOrNull() : kNoTmux);
  // The projection names each owner by its reference, while the structure refers to sessions by
  // key; the index key joins the two. A claim whose owner is not in the map is left out.
  for (const auto& [name, owner] : projection.claimed) {
    if (const auto found = structure.keysByIndexKey.find(owner.indexKey()); found != structure.keysByIndexKey.end()) {
      structure.tmuxKeysByName[name] = found->second;
    }
  }
  // These sessions join the agents' entries in one list and are bucketed by the same rule, with
  // the last activity as their sort time.
  for (const auto& session : projection.visible) {
    entries.push_back({.tmuxName = session.name,
                       .sortTime = session.activity,
                       .bucketIndex = sessionTimeBucketIndex(session.activity, now)});
  }

  // Read, not watched, as this builder writes the cache itself. A project seen for the first time
  // gets an empty order here. `cache` refers to the stored element, so assigning to it further
  // down updates the shared map.
  auto& cache = ref.read(sessionOrderCacheProvider)->entriesByProject[key];
  structure.entries = mergeStableBucketOrder(
      cache, std::move(entries),
      orderKeyOf,
      [](const CatalogSessionListEntry& entry) { return entry.bucketIndex; },
      [](const CatalogSessionListEntry& entry) { return entry.sortTime; });
  // A list not yet delivered would wipe the order a reopened project had.
  if (structure.rowsLoaded && structure.tmuxLoaded) cache = structure.entries;
  return std::make_shared<const ProjectCatalogSessionStructure>(std::move(structure));
}

Stream<std::optional<HostSessionCatalogRow>> watchCatalogSessionRow(Ref ref, const AgentSessionKey& key) {
  auto database = ref.watch(databaseProvider);
  return mappedRows(database, database->watchHostCatalogSession(key), asStored);
}

Stream<std::optional<HostSessionRuntimeRow>> watchCatalogSessionRuntime(Ref ref, const AgentSessionKey& key) {
  auto database = ref.watch(databaseProvider);
  return mappedRows(database, database->watchHostSessionRuntime(key), asStored);
}

std::shared_ptr<const std::optional<std::string>> buildCatalogSessionTitle(Ref ref, const AgentSessionKey& key) {
  using Title = std::optional<std::string>;
  // Only the reference's stored text is selected, so a change in the row's other columns, such as
  // its activity time, does not decode the title again.
  const auto refJson = ref.watch(catalogSessionRowProvider(key).select(
      [](const AsyncValue<std::optional<HostSessionCatalogRow>>& row) -> std::optional<std::string> {
        const auto* current = currentData(row);
        // Two layers can be empty: the stream may have no current value, or its current value may
        // say that the row does not exist.
        if (!current || !*current) return std::nullopt;
        return (*current)->refJson;
      }));
  if (!refJson) return std::make_shared<const Title>();
  // Only a format error becomes an empty title; any other exception leaves this function.
  try {
    return std::make_shared<const Title>(decodeAgentSessionRef(*refJson).title);
  } catch (const FormatError&) {
    return std::make_shared<const Title>();  // shown as untitled, like a session without a row
  }
}

// The families from here on are released when nothing listens to them any more, and each key has
// its own instance. Opening a project again therefore starts its streams afresh, which is why its
// order is kept in a separate cache.
const ProviderFamily<StreamProvider<std::vector<HostSessionCatalogRow>>, ProjectCatalogKey> catalogSessionRowsProvider("catalogSessionRows", watchCatalogSessionRows, {.autoDispose = true});
const ProviderFamily<StreamProvider<std::vector<HostSessionRuntimeRow>>, ProjectCatalogKey> catalogSessionRuntimesProvider("catalogSessionRuntimes", watchCatalogSessionRuntimes, {.autoDispose = true});
const ProviderFamily<Provider<const CatalogSessionRuntimeTerminals>, ProjectCatalogKey> catalogSessionRuntimeTerminalsProvider("catalogSessionRuntimeTerminals", buildCatalogSessionRuntimeTerminals,
                                           {.autoDispose = true});
const ProviderFamily<StreamProvider<std::vector<TmuxSession>>, ProjectCatalogKey> projectTmuxSessionsProvider(
    "projectTmuxSessions", watchProjectTmuxSessions, {.autoDispose = true});
const ProviderFamily<StreamProvider<std::vector<TmuxSession>>, std::string> hostUnsortedTmuxSessionsProvider(
    "hostUnsortedTmuxSessions", watchHostUnsortedTmuxSessions, {.autoDispose = true});
const ProviderFamily<StreamProvider<std::optional<HostCatalogProjectPageRow>>, ProjectCatalogKey> catalogProjectPageProvider("catalogProjectPage", watchCatalogProjectPage, {.autoDispose = true});
const ProviderFamily<Provider<const CatalogProjectPageState>, ProjectCatalogKey> catalogProjectPageStateProvider("catalogProjectPageState", buildCatalogProjectPageState, {.autoDispose = true});
const ProviderFamily<StreamProvider<std::optional<HostCatalogSyncStateRow>>, std::string> hostCatalogSyncStateProvider("hostCatalogSyncState", watchHostCatalogSyncState, {.autoDispose = true});
// No autoDispose here, nor on the discovery activities below: both are single values for all
// projects, not one per key, and stay once they have been built.
const StreamProvider<std::vector<HostProjectActivityRow>> hostProjectActivitiesProvider(
    "hostProjectActivities", watchHostProjectActivities);
const ProviderFamily<StreamProvider<std::optional<HostProjectActivityRow>>, ProjectCatalogKey> hostProjectActivityProvider("hostProjectActivity", watchHostProjectActivity, {.autoDispose = true});
const Provider<const ProjectDiscoveryActivities> projectDiscoveryActivitiesProvider(
    "projectDiscoveryActivities", buildProjectDiscoveryActivities);
const ProviderFamily<Provider<const std::optional<Instant>>, std::string> projectDiscoveryActivityProvider(
    "projectDiscoveryActivity", buildProjectDiscoveryActivity, {.autoDispose = true});
// Each project has its own counter, so moving one project's sessions between buckets leaves the
// others' structures alone. After disposal the count starts at 0 again.
const ProviderFamily<NotifierProvider<SessionBucketEpochNotifier>, ProjectCatalogKey> sessionBucketEpochProvider(
    "sessionBucketEpoch", [](const ProjectCatalogKey&) { return std::make_shared<SessionBucketEpochNotifier>(); },
    {.autoDispose = true});
const ProviderFamily<Provider<const ProjectCatalogSessionStructure>, ProjectCatalogKey> projectCatalogSessionStructureProvider("projectCatalogSessionStructure", buildProjectCatalogSessionStructure,
                                           {.autoDispose = true});
const ProviderFamily<StreamProvider<std::optional<HostSessionCatalogRow>>, AgentSessionKey> catalogSessionRowProvider("catalogSessionRow", watchCatalogSessionRow, {.autoDispose = true});
const ProviderFamily<StreamProvider<std::optional<HostSessionRuntimeRow>>, AgentSessionKey> catalogSessionRuntimeProvider("catalogSessionRuntime", watchCatalogSessionRuntime, {.autoDispose = true});
const ProviderFamily<Provider<const std::optional<std::string>>, AgentSessionKey> catalogSessionTitleProvider(
    "catalogSessionTitle", buildCatalogSessionTitle, {.autoDispose = true});

}  // namespace vessa
