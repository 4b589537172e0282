#include "services/session_catalog/host_catalog_agent_refresh.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/io/file_io.h"
#include "core/base/log.h"
#include "core/async/worker_pool.h"
#include "database/session_catalog/host_session_catalog_store.h"
#include "domain/discovery_claude/claude_session_discovery.h"
#include "domain/discovery/session_index.h"
#include "domain/host_sessions/host_session_registry.h"
#include "domain/host_sessions/host_session_registry_commands.h"
#include "domain/projects/project_rules.h"
#include "services/discovery/antigravity_session_scanner.h"
#include "services/discovery/claude_session_scanner.h"
#include "services/discovery/codex_session_scanner.h"
#include "services/discovery/exchange_scanner.h"
#include "services/discovery/grok_session_scanner.h"
#include "services/discovery/pi_session_scanner.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

namespace {

constexpr Duration kScriptLimit = seconds(60);
constexpr std::size_t kBatchMaxFiles = 30;
constexpr std::int64_t kBatchMaxBytes = 256LL * 1024 * 1024;
constexpr std::int64_t kOldFileMs = 7LL * 24 * 3600 * 1000;
constexpr AgentKind kAgentOrder[] = {AgentKind::claude, AgentKind::codex, AgentKind::grok, AgentKind::pi,
                                     AgentKind::antigravity};

// The handle's share rides with the script: a script past its time limit
// goes on running after the job gave up on it.
template <class Work>
auto holding(std::shared_ptr<SshHandle> handle, Work work) -> decltype(work(*handle)) {
  co_return co_await work(*handle);
}

// g++ 12 destroys a lambda written inside a co_await expression twice:
// callers name theirs first.
template <class Work>
auto limited(const std::shared_ptr<SshHandle>& handle, std::string what, Work work) {
  return withTimeout(holding(handle, std::move(work)), kScriptLimit, std::move(what));
}

bool hasTitle(const AgentSessionRef& ref) { return ref.title && !ref.title->empty(); }

}  // namespace

std::vector<std::vector<ListedFile>> catalogFetchBatches(const std::vector<ListedFile>& files) {
  std::vector<std::vector<ListedFile>> batches;
  std::vector<ListedFile> batch;
  std::int64_t bytes = 0;
  for (const auto& file : files) {
    const std::int64_t size = std::max<std::int64_t>(file.size, 0);
    if (!batch.empty() && (batch.size() >= kBatchMaxFiles || bytes + size > kBatchMaxBytes)) {
      batches.push_back(std::move(batch));
      batch.clear();
      bytes = 0;
    }
    batch.push_back(file);
    bytes += size;
  }
  if (!batch.empty()) batches.push_back(std::move(batch));
  return batches;
}

struct HostCatalogAgentRefresh::Job {
  CatalogRefreshRequest request;
  std::string path;
  std::vector<std::string> hostPaths;
  std::vector<std::string> nested;

  // The newest stored transcript time of the agent, less a second so a file
  // written in that same second is listed again.
  std::optional<std::int64_t> sinceSeconds(const HostSessionCatalogStore& store, AgentKind agent) const {
    if (request.full) return std::nullopt;
    const std::int64_t highWaterMs = store.projectHighWaterMs(path, agent);
    if (highWaterMs <= 0) return std::nullopt;
    return std::max<std::int64_t>(0, highWaterMs / 1000 - 1);
  }
  CodexDiscoveryRequest codexRequest() const {
    return CodexDiscoveryRequest{
        .projectPath = path, .excludedPaths = nested, .profiles = request.profiles, .exchangeProbe = false};
  }
};

HostCatalogAgentRefresh::HostCatalogAgentRefresh(HostSessionCatalogStore& store, std::shared_ptr<SshHandle> local,
                                                 ExchangeScanner& scanner, std::filesystem::path privateDirectory)
    : store_(store), local_(std::move(local)), scanner_(scanner), privateDirectory_(std::move(privateDirectory)) {}

HostCatalogAgentRefresh::~HostCatalogAgentRefresh() = default;

Task<void> HostCatalogAgentRefresh::refreshProject(CatalogRefreshRequest request) {
  Job job{.path = request.project.path};
  job.hostPaths = project_rules::hostProjectPaths(request.project.hostId, request.localProjects);
  job.nested = project_rules::nestedProjectPaths(job.hostPaths, job.path);
  job.request = std::move(request);
  for (const AgentKind agent : kAgentOrder) {
    if (!job.request.agents.contains(agent)) continue;
    switch (agent) {
      case AgentKind::claude: co_await refreshClaude(job); break;
      case AgentKind::codex: co_await refreshCodex(job); break;
      case AgentKind::grok: co_await refreshGrok(job); break;
      case AgentKind::pi: co_await refreshPi(job); break;
      case AgentKind::antigravity: co_await refreshAntigravity(job); break;
    }
  }
}

Task<void> HostCatalogAgentRefresh::refreshClaude(const Job& job) {
  ClaudeListingRequest listing{.projectPath = job.path,
                               .knownProjectPaths = job.hostPaths,
                               .profiles = job.request.profiles,
                               .sinceSeconds = job.sinceSeconds(store_, AgentKind::claude)};
  auto list = [listing](SshHandle& handle) { return listClaudeSessions(handle, listing); };
  auto listed = co_await limited(local_, "claude listing", std::move(list));
  if (!listed) co_return;
  const auto changed = store_.diffProjectListing(job.path, AgentKind::claude, *listed, job.request.full);
  for (const auto& batch : catalogFetchBatches(changed)) {
    const Instant now = EventLoop::current().clock().now();
    std::vector<ClaudeFetchTarget> targets;
    for (const auto& file : batch) {
      targets.push_back(ClaudeFetchTarget{.path = file.path,
                                          .size = std::max<std::int64_t>(file.size, 0),
                                          .isOld = now.millisecondsSinceEpoch() - file.mtimeMs > kOldFileMs});
    }
    // Without its closing marker the fetch gives nothing: the batch stays
    // changed for the next job.
    auto fetch = [targets, now](SshHandle& handle) { return fetchClaudeSessions(handle, targets, now, false); };
    auto fetched = co_await limited(local_, "claude fetch", std::move(fetch));
    co_await upsertFetched(job.path, batch, std::move(fetched));
  }
}

Task<void> HostCatalogAgentRefresh::refreshCodex(const Job& job) {
  const CodexDiscoveryRequest request = job.codexRequest();
  auto list = [request](SshHandle& handle) { return listCodexSessions(handle, request); };
  auto listed = co_await limited(local_, "codex listing", std::move(list));
  if (!listed) {
    co_await scanCodex(job);
    co_return;
  }
  const auto changed = store_.diffProjectListing(job.path, AgentKind::codex, *listed, job.request.full);
  for (const auto& batch : catalogFetchBatches(job.request.forced ? *listed : changed)) {
    std::vector<std::string> ids;
    for (const auto& file : batch) ids.push_back(file.id);
    auto fetch = [request, ids](SshHandle& handle) { return fetchCodexSessions(handle, request, ids); };
    auto fetched = co_await limited(local_, "codex fetch", std::move(fetch));
    if (fetched.noSqlite) {
      co_await scanCodex(job);
      co_return;
    }
    co_await upsertFetched(job.path, batch, std::move(fetched.refs));
  }
}

Task<void> HostCatalogAgentRefresh::scanCodex(const Job& job) {
  const CodexDiscoveryRequest request = job.codexRequest();
  auto scan = [request](SshHandle& handle) { return scanCodexSessions(handle, request); };
  auto refs = co_await limited(local_, "codex scan", std::move(scan));
  std::vector<ListedFile> listed;
  for (const auto& ref : refs) {
    listed.push_back(ListedFile{.agent = AgentKind::codex,
                                .id = ref.id,
                                .path = ref.filePath,
                                .mtimeMs = ref.updatedAt ? ref.updatedAt->millisecondsSinceEpoch() : 0});
  }
  co_await upsertFetched(job.path, listed, std::move(refs));
}

Task<void> HostCatalogAgentRefresh::refreshGrok(const Job& job) {
  const GrokDiscoveryRequest request{.projectPath = job.path, .excludedPaths = job.nested, .exchangeProbe = false};
  const Instant now = EventLoop::current().clock().now();
  auto discover = [request, now](SshHandle& handle) { return discoverGrokSessions(handle, request, now); };
  auto discovered = co_await limited(local_, "grok discovery", std::move(discover));
  if (!discovered) co_return;
  // One run lists and reads: of what it read, only the changed sessions go on.
  const auto changed = store_.diffProjectListing(job.path, AgentKind::grok, discovered->files, job.request.full);
  co_await upsertFetched(job.path, changed, std::move(discovered->refs));
}

Task<void> HostCatalogAgentRefresh::refreshPi(const Job& job) {
  const PiListingRequest request{.projectPath = job.path,
                                 .excludedPaths = job.nested,
                                 .profiles = job.request.profiles,
                                 .sinceEpochS = job.sinceSeconds(store_, AgentKind::pi)};
  auto list = [request](SshHandle& handle) { return listPiSessions(handle, request); };
  auto listed = co_await limited(local_, "pi listing", std::move(list));
  if (!listed) co_return;
  if (job.request.watchPiFolder) {
    for (const auto& file : *listed) {
      if (!file.piConfigRoot || file.path.starts_with(*file.piConfigRoot + "/sessions/")) continue;
      co_await job.request.watchPiFolder(std::filesystem::path(file.path).parent_path().string());
    }
  }
  const auto changed = store_.diffProjectListing(job.path, AgentKind::pi, *listed, job.request.full);
  for (const auto& batch : catalogFetchBatches(changed)) {
    auto fetch = [batch](SshHandle& handle) { return fetchPiSessions(handle, batch, false); };
    auto fetched = co_await limited(local_, "pi fetch", std::move(fetch));
    co_await upsertFetched(job.path, batch, std::move(fetched));
  }
}

Task<void> HostCatalogAgentRefresh::refreshAntigravity(const Job& job) {
  const AntigravityListingRequest request{.projectPath = job.path,
                                          .nestedPaths = job.nested,
                                          .sinceEpochS = job.sinceSeconds(store_, AgentKind::antigravity)};
  auto list = [request](SshHandle& handle) { return listAntigravitySessions(handle, request); };
  auto listed = co_await limited(local_, "antigravity listing", std::move(list));
  if (!listed) co_return;
  const auto changed = store_.diffProjectListing(job.path, AgentKind::antigravity, *listed, job.request.full);
  for (const auto& batch : catalogFetchBatches(changed)) {
    auto fetch = [batch, path = job.path](SshHandle& handle) { return fetchAntigravitySessions(handle, batch, path); };
    auto fetched = co_await limited(local_, "antigravity fetch", std::move(fetch));
    co_await upsertFetched(job.path, batch, std::move(fetched));
  }
}

Task<void> HostCatalogAgentRefresh::upsertFetched(const std::string& projectPath, const std::vector<ListedFile>& listed,
                                                  std::vector<AgentSessionRef> fetched) {
  std::unordered_map<std::string, const ListedFile*> listedByKey;
  for (const auto& file : listed) listedByKey.emplace(file.key(), &file);
  std::vector<SessionIndexEntry> entries;
  for (auto& ref : fetched) {
    const auto found = listedByKey.find(ref.indexKey());
    if (found == listedByKey.end()) continue;
    const ListedFile& file = *found->second;
    std::optional<ExchangeScanResult> scanned;
    std::exception_ptr failure;
    try {
      scanned = co_await scanExchange(ref);
    } catch (...) {
      failure = std::current_exception();
    }
    // A transcript gone before its scan keeps the fetched times; any other
    // failure ends the job.
    if (failure && !errorAs<ExchangeSourceError>(failure)) std::rethrow_exception(failure);
    if (scanned) ref = ref.withExchangeSignals(scanned->state.lastPromptAt, scanned->state.lastReplyAt);
    if (!hasTitle(ref) && file.title && !file.title->empty()) ref = ref.withTitle(file.title);
    entries.push_back(SessionIndexEntry{.ref = std::move(ref), .mtimeMs = file.mtimeMs, .size = file.size});
  }
  if (!entries.empty()) store_.upsertProjectEntries(projectPath, entries);
}

Task<ExchangeScanResult> HostCatalogAgentRefresh::scanExchange(AgentSessionRef ref) {
  const std::string path = ref.filePath;
  Future<void> previous;
  if (auto found = scansInFlight_.find(path); found != scansInFlight_.end()) previous = found->second;
  Completer<void> mine;
  scansInFlight_[path] = mine.future();
  if (previous.valid()) co_await previous.settled();

  std::optional<ExchangeScanResult> result;
  std::exception_ptr failure;
  try {
    auto scanned = co_await scanner_.scan(ref.agent, path, path, store_.exchangeScanStateFor(path));
    store_.saveExchangeScanState(scanned.state);
    result = std::move(scanned);
  } catch (...) {
    failure = std::current_exception();
  }
  mine.complete();
  if (auto found = scansInFlight_.find(path); found != scansInFlight_.end() && found->second == mine.future()) {
    scansInFlight_.erase(found);
  }
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*result);
}

Task<void> HostCatalogAgentRefresh::seedLegacyRegistry() {
  if (store_.revision() != 0) co_return;
  auto read = [path = privateDirectory_ / "session-index-v1.json"]() -> HostSessionRegistryPtr {
    const auto limit = static_cast<std::size_t>(kHostSessionRegistryMaxBytes);
    auto text = readFileHead(path, limit + 1);
    if (!text || text->size() > limit) return nullptr;
    return decodeHostSessionRegistry(*text);
  };
  HostSessionRegistryPtr registry;
  try {
    registry = co_await WorkerPool::shared().run(std::move(read));
    if (!registry || store_.revision() != 0) co_return;
    std::vector<std::pair<std::string, std::vector<SessionIndexEntry>>> projects;
    for (const auto& [key, record] : registry->sessions) {
      auto project = std::ranges::find(projects, record.projectPath, &decltype(projects)::value_type::first);
      if (project == projects.end()) project = projects.insert(projects.end(), {record.projectPath, {}});
      project->second.push_back(record.entry);
    }
    for (const auto& [projectPath, entries] : projects) store_.upsertProjectEntries(projectPath, entries, true);
  } catch (const std::exception& error) {
    // The refreshes fill the catalog all the same.
    logFailure("session_catalog", "seeding from the session registry", error.what());
  }
}

}  // namespace vessa
