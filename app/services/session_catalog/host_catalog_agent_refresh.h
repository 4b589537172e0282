#pragma once

// The work of one refresh job of this computer's session catalog: each
// agent's listing of a project, a fetch of what the store calls changed in
// bounded batches, the prompt and reply times the exchange scanner finds,
// and one upsert per batch. Also seeds an empty store from the older
// session registry file.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/projects/project_config.h"

namespace vessa {

class ExchangeScanner;
class HostSessionCatalogStore;
class SshHandle;
struct ExchangeScanResult;

struct CatalogRefreshRequest {
  ProjectConfig project;
  std::set<AgentKind> agents;
  // Codex fetches every listed session, changed or not.
  bool forced = false;
  // No since-time, and the listing tombstones what it lacks.
  bool full = false;
  // Every local project, for the nested ones this project leaves out.
  std::vector<ProjectConfig> localProjects;
  std::vector<AgentCliProfile> profiles;
  // Watches a folder of Pi sessions kept outside a config root's sessions.
  std::function<Task<void>(std::string directory)> watchPiFolder;
};

// What the catalog owner runs for a job; tests stand in their own.
class CatalogProjectRefresher {
 public:
  virtual ~CatalogProjectRefresher() = default;
  // Only an empty store is seeded; failures are logged, never raised.
  virtual Task<void> seedLegacyRegistry() = 0;
  // Agents run in a fixed order; a failure ends the job, and the agents
  // after it wait for the next one.
  virtual Task<void> refreshProject(CatalogRefreshRequest request) = 0;
};

// At most 30 files and 256 MiB of known sizes to a batch (an unknown size
// counts 0); a larger file forms a batch of its own.
std::vector<std::vector<ListedFile>> catalogFetchBatches(const std::vector<ListedFile>& files);

class HostCatalogAgentRefresh final : public CatalogProjectRefresher {
 public:
  // `privateDirectory` holds the older registry file; nothing here is owned
  // but the handle's share.
  HostCatalogAgentRefresh(HostSessionCatalogStore& store, std::shared_ptr<SshHandle> local, ExchangeScanner& scanner,
                          std::filesystem::path privateDirectory);
  ~HostCatalogAgentRefresh() override;

  Task<void> seedLegacyRegistry() override;
  Task<void> refreshProject(CatalogRefreshRequest request) override;

 private:
  struct Job;
  Task<void> refreshClaude(const Job& job);
  Task<void> refreshCodex(const Job& job);
  Task<void> scanCodex(const Job& job);
  Task<void> refreshGrok(const Job& job);
  Task<void> refreshPi(const Job& job);
  Task<void> refreshAntigravity(const Job& job);
  Task<void> upsertFetched(const std::string& projectPath, const std::vector<ListedFile>& listed,
                           std::vector<AgentSessionRef> fetched);
  // Scans of one file are chained, across jobs too, so each starts from the
  // state the one before it saved.
  Task<ExchangeScanResult> scanExchange(AgentSessionRef ref);

  HostSessionCatalogStore& store_;
  std::shared_ptr<SshHandle> local_;
  ExchangeScanner& scanner_;
  std::filesystem::path privateDirectory_;
  std::map<std::string, Future<void>> scansInFlight_;
};

}  // namespace vessa
