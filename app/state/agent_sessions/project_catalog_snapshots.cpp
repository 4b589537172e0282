/*
 * Polls the session catalogs of the projects' hosts in a loop owned by one stream. The host list
 * is read once at the start; each round then asks the connected hosts, compares every reply with
 * the snapshot kept for its host and writes changed ones to the database. The map of snapshots
 * belongs to the stream's coroutine and is lent to pollOnce by reference. A snapshot enters it
 * only after its write succeeded, so watchers never see one ahead of the database.
 */
#include "state/agent_sessions/project_catalog_snapshots.h"

#include <set>
#include <vector>

#include "core/async/async.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "services/connection/host_connection.h"
#include "services/session_catalog/host_session_catalog_client.h"
#include "state/agent_sessions/agent_session_refresh.h"
#include "state/agent_sessions/session_list_shared_state.h"
#include "state/app_core/core_providers.h"
#include "state/connection/connection_manager.h"
#include "state/projects/projects_provider.h"

namespace vessa {

namespace {

constexpr int kQuickRounds = 3;
constexpr Duration kQuickPause = seconds(2);
constexpr Duration kPause = seconds(10);

// The coroutine frame holds the client while the request runs; the shared state itself keeps only
// a weak reference to it.
Task<std::optional<ProjectCatalogSnapshot>> askProjects(std::shared_ptr<HostSessionCatalogClient> client) {
  co_return co_await client->projects();
}

// Keeps each reply with its host id, since skipped hosts make positions here differ from those in
// the host list.
struct HostAnswer {
  std::string hostId;
  Future<std::optional<ProjectCatalogSnapshot>> reply;
};

// True when a snapshot was kept.
Task<bool> pollOnce(std::shared_ptr<ConnectionManager> connections, std::shared_ptr<AppDatabase> database,
                    std::shared_ptr<SessionListSharedState> shared, std::vector<std::string> hosts,
                    ProjectCatalogSnapshots& snapshots) {
  std::vector<HostAnswer> answers;
  for (const std::string& hostId : hosts) {
    const auto connection = connections->peek(hostId);
    const auto handle = connection ? connection->currentHandle() : nullptr;
    if (!handle) continue;
    // Requests are all started before the first is awaited, so three hosts that take 1 s each cost
    // about 1 s, not 3 s.
    answers.push_back(HostAnswer{hostId, askProjects(shared->hostSessionCatalogClientFor(handle, hostId)).start()});
  }
  bool kept = false;
  for (HostAnswer& answer : answers) {
    const std::optional<ProjectCatalogSnapshot> reply = co_await answer.reply;
    // A host without an answer, like one skipped above, keeps its earlier snapshot in the map.
    if (!reply) continue;
    const auto found = snapshots.find(answer.hostId);
    const std::optional<ProjectCatalogSnapshot> previous =
        found == snapshots.end() ? std::nullopt : std::optional<ProjectCatalogSnapshot>(found->second);
    // A host's first reply has no previous snapshot and so counts as new, even with no projects in
    // it.
    if (sameProjectCatalogSnapshot(previous, *reply)) continue;
    std::exception_ptr failure;
    try {
      co_await database->replaceHostProjectActivities(reply->projects, answer.hostId, reply->revision);
    } catch (const AppError&) {
      // Recording the failure needs a co_await, which a catch block does not allow, so the error
      // is carried out of it.
      failure = std::current_exception();
    }
    if (failure) {
      // The previous snapshot stays, so the next round writes this one again.
      logFailure("session list", "storing the projects of " + answer.hostId, failure);
      try {
        co_await database->recordHostCatalogFailure(answer.hostId, failure);
      } catch (const AppError& error) {
        logFailure("session list", "recording the catalog failure of " + answer.hostId, error.what());
      }
      continue;
    }
    snapshots[answer.hostId] = *reply;
    kept = true;
  }
  co_return kept;
}

}  // namespace

Stream<ProjectCatalogSnapshots> watchProjectCatalogSnapshots(Ref ref) {
  auto connections = ref.watch(connectionManagerProvider);
  auto database = ref.watch(databaseProvider);
  auto shared = ref.read(sessionListSharedStateProvider);
  // The generator captures this by reference, so the container has to outlive the stream.
  ProviderContainer& container = ref.container();
  return Stream<ProjectCatalogSnapshots>::generate(
      [connections, database, shared, &container](StreamEmitter<ProjectCatalogSnapshots> out) -> Task<void> {
        std::set<std::string> distinct;
        const std::vector<ProjectConfig> projects = co_await currentProjects(container);
        for (const ProjectConfig& project : projects) distinct.insert(project.hostId);
        // Without projects the stream emits one empty map and ends instead of polling.
        if (distinct.empty()) {
          out.emit({});
          co_return;
        }
        const std::vector<std::string> hosts(distinct.begin(), distinct.end());
        ProjectCatalogSnapshots snapshots;
        for (int round = 0; !out.isStopped(); ++round) {
          const bool kept = co_await pollOnce(connections, database, shared, hosts, snapshots);
          if (round == 0 || kept) out.emit(snapshots);
          // round counts from 0, so the short pause follows rounds 0, 1 and 2: rounds start near
          // 0, 2, 4, 6 and 16 s, plus the time they take.
          if (!co_await sleep(round < kQuickRounds ? kQuickPause : kPause, out.stop())) break;
        }
      });
}

bool sameProjectCatalogSnapshot(const std::optional<ProjectCatalogSnapshot>& previous,
                                const ProjectCatalogSnapshot& next) {
  // As pollOnce skips equal snapshots, a reply that only moved the revision is not written, and
  // the database keeps the older revision.
  return previous && previous->projects == next.projects;
}

const StreamProvider<ProjectCatalogSnapshots> projectCatalogSnapshotsProvider(
    "projectCatalogSnapshots", watchProjectCatalogSnapshots, {.autoDispose = true});

}  // namespace vessa
