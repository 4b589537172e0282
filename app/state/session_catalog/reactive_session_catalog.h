#pragma once

// This device's copy of the hosts' session catalogs as the ordered
// structures and single-session values the session list draws from.

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "database/tables/host_catalog_project_pages.h"
#include "database/tables/host_catalog_sync_states.h"
#include "database/tables/host_project_activities.h"
#include "database/tables/host_session_catalogs.h"
#include "database/tables/host_session_runtimes.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/host_sessions/tmux_session.h"
#include "domain/session_catalog/catalog_session_view_values.h"
#include "domain/session_catalog/project_catalog_key.h"

namespace vessa {

class CatalogSessionRefDecoder;

// Newest activity first, then by agent and id.
Stream<std::vector<HostSessionCatalogRow>> watchCatalogSessionRows(Ref ref, const ProjectCatalogKey& key);
extern const ProviderFamily<StreamProvider<std::vector<HostSessionCatalogRow>>, ProjectCatalogKey> catalogSessionRowsProvider;

Stream<std::vector<HostSessionRuntimeRow>> watchCatalogSessionRuntimes(Ref ref, const ProjectCatalogKey& key);
extern const ProviderFamily<StreamProvider<std::vector<HostSessionRuntimeRow>>, ProjectCatalogKey> catalogSessionRuntimesProvider;

// The tmux session each agent of the project runs in, as its runtime row
// says; empty while the runtimes load or after they failed.
std::shared_ptr<const CatalogSessionRuntimeTerminals> buildCatalogSessionRuntimeTerminals(Ref ref,
                                                                                        const ProjectCatalogKey& key);
extern const ProviderFamily<Provider<const CatalogSessionRuntimeTerminals>, ProjectCatalogKey> catalogSessionRuntimeTerminalsProvider;

// Latest activity first.
Stream<std::vector<TmuxSession>> watchProjectTmuxSessions(Ref ref, const ProjectCatalogKey& key);
extern const ProviderFamily<StreamProvider<std::vector<TmuxSession>>, ProjectCatalogKey> projectTmuxSessionsProvider;

// The host's tmux sessions of no project.
Stream<std::vector<TmuxSession>> watchHostUnsortedTmuxSessions(Ref ref, const std::string& hostId);
extern const ProviderFamily<StreamProvider<std::vector<TmuxSession>>, std::string> hostUnsortedTmuxSessionsProvider;

Stream<std::optional<HostCatalogProjectPageRow>> watchCatalogProjectPage(Ref ref, const ProjectCatalogKey& key);
extern const ProviderFamily<StreamProvider<std::optional<HostCatalogProjectPageRow>>, ProjectCatalogKey> catalogProjectPageProvider;

struct CatalogProjectPageState {
  std::exception_ptr error;
  bool loading = false;
  std::optional<HostCatalogProjectPageRow> page;
  // The page stream has delivered.
  bool resolved = false;

  bool operator==(const CatalogProjectPageState&) const = default;
};
std::shared_ptr<const CatalogProjectPageState> buildCatalogProjectPageState(Ref ref, const ProjectCatalogKey& key);
extern const ProviderFamily<Provider<const CatalogProjectPageState>, ProjectCatalogKey> catalogProjectPageStateProvider;

Stream<std::optional<HostCatalogSyncStateRow>> watchHostCatalogSyncState(Ref ref, const std::string& hostId);
extern const ProviderFamily<StreamProvider<std::optional<HostCatalogSyncStateRow>>, std::string> hostCatalogSyncStateProvider;

// Every host's projects with their last activity; restarts with a reopened
// database.
Stream<std::vector<HostProjectActivityRow>> watchHostProjectActivities(Ref ref);
extern const StreamProvider<std::vector<HostProjectActivityRow>> hostProjectActivitiesProvider;

Stream<std::optional<HostProjectActivityRow>> watchHostProjectActivity(Ref ref, const ProjectCatalogKey& key);
extern const ProviderFamily<StreamProvider<std::optional<HostProjectActivityRow>>, ProjectCatalogKey> hostProjectActivityProvider;

// Project id to the last activity discovery found for it.
struct ProjectDiscoveryActivities {
  std::map<std::string, std::optional<Instant>> byProject;

  std::optional<Instant> operator[](const std::string& projectId) const;
  bool operator==(const ProjectDiscoveryActivities&) const = default;
};
std::shared_ptr<const ProjectDiscoveryActivities> buildProjectDiscoveryActivities(Ref ref);
extern const Provider<const ProjectDiscoveryActivities> projectDiscoveryActivitiesProvider;

// The last activity discovery found for one project, or none.
std::shared_ptr<const std::optional<Instant>> buildProjectDiscoveryActivity(Ref ref, const std::string& projectId);
extern const ProviderFamily<Provider<const std::optional<Instant>>, std::string> projectDiscoveryActivityProvider;

// Moves a project's sessions into their buckets again; the list pane calls
// `changed` when a listed time crosses a bucket bound.
class SessionBucketEpochNotifier : public Notifier<int> {
 public:
  int build() override { return 0; }
  void changed();
};
extern const ProviderFamily<NotifierProvider<SessionBucketEpochNotifier>, ProjectCatalogKey> sessionBucketEpochProvider;

struct DecodedCatalogRow {
  const HostSessionCatalogRow* row = nullptr;
  AgentSessionKey key;
  // A view of the decoder's cached ref, so a rebuild copies none.
  const AgentSessionRef* cached = nullptr;
  // With a runtime pointer the session's terminal no longer backs dropped.
  std::optional<AgentSessionRef> resolved;

  const AgentSessionRef& ref() const { return resolved ? *resolved : *cached; }
};
// The rows in order, without a row of an agent this build does not know or
// whose reference does not decode. The decoder forgets every other row; the
// views last until it is next used and while `rows` lives.
std::vector<DecodedCatalogRow> decodeCatalogRows(CatalogSessionRefDecoder& decoder,
                                                 const std::vector<HostSessionCatalogRow>& rows,
                                                 const CatalogSessionRuntimeTerminals& terminals);

// Agent sessions (sub-agents left out) and plain tmux sessions of the
// project, bucketed and ordered; ties keep the order the project had last
// time it was shown, for the whole run.
std::shared_ptr<const ProjectCatalogSessionStructure> buildProjectCatalogSessionStructure(Ref ref,
                                                                                        const ProjectCatalogKey& key);
extern const ProviderFamily<Provider<const ProjectCatalogSessionStructure>, ProjectCatalogKey> projectCatalogSessionStructureProvider;

// One session's catalog row and runtime row; they emit only on a change of
// the row. Observation times come out in UTC.
Stream<std::optional<HostSessionCatalogRow>> watchCatalogSessionRow(Ref ref, const AgentSessionKey& key);
extern const ProviderFamily<StreamProvider<std::optional<HostSessionCatalogRow>>, AgentSessionKey> catalogSessionRowProvider;
Stream<std::optional<HostSessionRuntimeRow>> watchCatalogSessionRuntime(Ref ref, const AgentSessionKey& key);
extern const ProviderFamily<StreamProvider<std::optional<HostSessionRuntimeRow>>, AgentSessionKey> catalogSessionRuntimeProvider;

// The title of the session's stored reference; none without a row or when
// the reference does not decode.
std::shared_ptr<const std::optional<std::string>> buildCatalogSessionTitle(Ref ref, const AgentSessionKey& key);
extern const ProviderFamily<Provider<const std::optional<std::string>>, AgentSessionKey> catalogSessionTitleProvider;

}  // namespace vessa
