#include "services/session_catalog/host_session_catalog_owner.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "core/async/event_loop.h"
#include "core/io/file_io.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "core/text/regex.h"
#include "core/text/utf8.h"
#include "core/async/worker_pool.h"
#include "domain/discovery_claude/claude_session_discovery.h"
#include "domain/discovery_grok/grok_session_discovery.h"
#include "domain/agent_cli/profile_root_inference.h"
#include "domain/projects/project_rules.h"
#include "platform/directory_watch.h"
#include "services/diagnostics/performance_diagnostics.h"
#include "services/session_catalog/host_catalog_agent_refresh.h"

namespace vessa {

namespace {

namespace fs = std::filesystem;

constexpr Duration kDebounce = milliseconds(750);
constexpr Duration kCodexDebounce = milliseconds(2500);
constexpr Duration kRecentCodexWindow = seconds(8);
constexpr Duration kResyncInterval = seconds(600);
constexpr std::size_t kRolloutCwdCacheLimit = 512;
constexpr std::size_t kRolloutHeadBytes = 8192;
constexpr std::size_t kProfilesManifestMaxBytes = 1024 * 1024;
const std::set<AgentKind> kEveryAgent{AgentKind::claude, AgentKind::codex, AgentKind::grok, AgentKind::pi,
                                      AgentKind::antigravity};

std::string_view lastComponent(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isCodexThreadIndex(std::string_view name) {
  static const Regex stateDatabase(R"(^state_\d+\.sqlite(?:-wal)?$)");
  return name == "session_index.jsonl" || stateDatabase.test(name);
}

// The first "cwd" of a rollout's head, its escapes resolved.
std::optional<std::string> rolloutCwd(std::string_view head) {
  static const Regex pattern(R"re("cwd"\s*:\s*"((?:[^"\\]|\\.)*)")re");
  const std::string text = decodeUtf8Lenient(head);
  const auto match = pattern.match(text);
  if (!match) return std::nullopt;
  try {
    const Json value = parseJson("\"" + std::string(*match->group(1)) + "\"");
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
    return value.get<std::string>();
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

bool isDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

std::string bucketKey(const ProjectConfig& project, std::optional<AgentKind> agent) {
  return project.id + "|" + (agent ? std::string(enumName(*agent)) : "*");
}

}  // namespace

HostSessionCatalogOwner::Operation::Operation(HostSessionCatalogOwner& owner) : owner_(owner) { ++owner_.operations_; }

HostSessionCatalogOwner::Operation::~Operation() {
  if (--owner_.operations_ == 0 && owner_.operationsEnded_) owner_.operationsEnded_->tryComplete();
}

HostSessionCatalogOwner::HostSessionCatalogOwner(HostSessionCatalogStore& store, std::shared_ptr<SshHandle> local,
                                                 HostFilePaths paths, DirectoryWatcher& watcher,
                                                 ExchangeScanner& scanner, PerformanceDiagnostics* diagnostics)
    : HostSessionCatalogOwner(paths, watcher,
                              std::make_shared<HostCatalogAgentRefresh>(store, std::move(local), scanner,
                                                                        paths.home / ".vessalink"),
                              diagnostics) {}

HostSessionCatalogOwner::HostSessionCatalogOwner(HostFilePaths paths, DirectoryWatcher& watcher,
                                                 std::shared_ptr<CatalogProjectRefresher> refresher,
                                                 PerformanceDiagnostics* diagnostics)
    : paths_(std::move(paths)),
      privateDirectory_(paths_.home / ".vessalink"),
      watcher_(watcher),
      refresher_(std::move(refresher)),
      diagnostics_(diagnostics) {}

HostSessionCatalogOwner::~HostSessionCatalogOwner() = default;

Task<void> HostSessionCatalogOwner::start() {
  if (disposed_) co_return;
  Operation operation(*this);
  co_await refresher_->seedLegacyRegistry();
  if (disposed_) co_return;

  const std::string home = paths_.home.string();
  if (auto codexHome = paths_.variable("CODEX_HOME"); codexHome && !codexHome->empty() && *codexHome != home + "/.codex") {
    startTargets_.push_back({*codexHome, WatchKind::codex});
  }
  // The Codex home another desktop application keeps on macOS.
  startTargets_.push_back({home + "/Library/Application Support/skerra/codex-runtime-home/home", WatchKind::codex});
  // Set to nothing still counts as set for these two.
  startTargets_.push_back({paths_.variable("GROK_HOME").value_or(home + "/.grok") + "/sessions", WatchKind::grok});
  startTargets_.push_back(
      {paths_.variable("AGY_ROOT").value_or(home + "/.gemini/antigravity-cli") + "/brain", WatchKind::antigravity});
  co_await refreshWatches();
  if (disposed_) co_return;
  resync_ = Timer::periodic(kResyncInterval, [this] { spawn(resync(), "session catalog resync"); });
}

void HostSessionCatalogOwner::updateProjects(std::vector<ProjectConfig> projects) {
  if (disposed_) return;
  projects_.clear();
  for (auto& project : projects) {
    if (project.hostId == "local" && !project.path.empty()) projects_.push_back(std::move(project));
  }
  scheduleEveryProject(std::nullopt, kDebounce, false, false);
}

Task<void> HostSessionCatalogOwner::dispose() {
  if (!disposal_.valid()) disposal_ = runDispose().start();
  co_await disposal_;
}

Task<void> HostSessionCatalogOwner::runDispose() {
  disposed_ = true;
  resync_.cancel();
  appeared_.cancel();
  parentWatches_.clear();
  for (auto& [key, bucket] : buckets_) bucket.timer.cancel();
  for (auto& watch : watches_) watch.reset();
  watches_.clear();
  watchedKeys_.clear();
  auto queued = std::move(queue_);
  queue_.clear();
  for (auto& job : queued) job.done.complete();
  buckets_.clear();
  std::vector<Future<void>> running;
  for (const auto& [path, job] : running_) running.push_back(job);
  for (const auto& job : running) co_await job.settled();
  if (operations_ > 0) {
    operationsEnded_.emplace();
    co_await operationsEnded_->future();
  }
}

Task<void> HostSessionCatalogOwner::resync() {
  Operation operation(*this);
  co_await refreshWatches();
  if (disposed_) co_return;
  scheduleEveryProject(std::nullopt, kDebounce, false, true);
}

std::vector<HostSessionCatalogOwner::WatchTarget> HostSessionCatalogOwner::profileWatchTargets(
    const HostFilePaths& paths, const std::vector<AgentCliProfile>& profiles) {
  const std::string home = paths.home.string();
  std::vector<WatchTarget> targets;
  for (const auto& root : agentConfigRootsForDiscovery(AgentCliKind::claude, profiles, home + "/.claude")) {
    // Until its projects folder exists the root stands in for it.
    const std::string projects = root + "/projects";
    if (isDirectory(projects)) {
      targets.push_back({projects, WatchKind::claude});
    } else {
      targets.push_back({root, WatchKind::claude, projects});
    }
  }
  for (const auto& root : agentConfigRootsForDiscovery(AgentCliKind::codex, profiles, home + "/.codex")) {
    targets.push_back({root, WatchKind::codex});
  }
  for (const auto& root : agentConfigRootsForDiscovery(AgentCliKind::pi, profiles, home + "/.pi/agent")) {
    targets.push_back({root, WatchKind::pi});
  }
  for (const auto& root : agentConfigRootsForDiscovery(AgentCliKind::omp, profiles, home + "/.omp/agent")) {
    targets.push_back({root, WatchKind::pi});
  }
  for (const char* variable : {"PI_CODING_AGENT_DIR", "PI_CODING_AGENT_SESSION_DIR"}) {
    if (auto value = paths.variable(variable); value && !value->empty()) targets.push_back({*value, WatchKind::pi});
  }
  std::error_code error;
  for (fs::directory_iterator it(home + "/.omp/profiles", error), end; !error && it != end; it.increment(error)) {
    if (it->is_directory(error)) targets.push_back({(it->path() / "agent").string(), WatchKind::pi});
  }
  return targets;
}

Task<void> HostSessionCatalogOwner::refreshWatches() {
  Operation operation(*this);
  // Folder checks and the manifest read touch the disk: on a worker.
  auto look = [privateDirectory = privateDirectory_, paths = paths_] {
    std::vector<AgentCliProfile> profiles;
    const auto text = readFileHead(privateDirectory / "agent_profiles.json", kProfilesManifestMaxBytes + 1);
    if (text && text->size() <= kProfilesManifestMaxBytes) profiles = parseAgentCliProfilesManifest(*text);
    auto targets = profileWatchTargets(paths, profiles);
    return std::make_pair(std::move(profiles), std::move(targets));
  };
  auto [profiles, targets] = co_await WorkerPool::shared().run(std::move(look));
  if (disposed_) co_return;
  profiles_ = std::move(profiles);
  targets.insert(targets.end(), startTargets_.begin(), startTargets_.end());
  co_await watchAll(std::move(targets));
}

Task<void> HostSessionCatalogOwner::watchAll(std::vector<WatchTarget> targets) {
  Operation operation(*this);
  // A folder that is not there is no failure: it is awaited.
  struct Found {
    std::vector<WatchTarget> existing;
    std::vector<std::string> missing;
    std::vector<std::string> parents;
  };
  auto look = [targets = std::move(targets)] {
    Found found;
    auto await = [&](const std::string& folder) {
      fs::path parent = fs::path(folder).parent_path();
      while (!parent.empty() && !isDirectory(parent.string()) && parent != parent.parent_path()) {
        parent = parent.parent_path();
      }
      if (parent.empty() || !isDirectory(parent.string())) return;
      found.missing.push_back(folder);
      found.parents.push_back(parent.string());
    };
    for (const auto& target : targets) {
      if (isDirectory(target.directory)) {
        found.existing.push_back(target);
      } else {
        await(target.directory);
      }
      if (target.wanted && !isDirectory(*target.wanted)) await(*target.wanted);
    }
    return found;
  };
  auto found = co_await WorkerPool::shared().run(std::move(look));
  if (disposed_) co_return;
  awaitFolders(std::move(found.missing), std::move(found.parents));
  for (auto& target : found.existing) {
    if (disposed_) co_return;
    co_await watch(std::move(target.directory), target.kind);
  }
}

void HostSessionCatalogOwner::awaitFolders(std::vector<std::string> missing, std::vector<std::string> parents) {
  missingFolders_ = std::move(missing);
  std::set<std::string> wanted(parents.begin(), parents.end());
  std::erase_if(parentWatches_, [&](const auto& entry) { return !wanted.contains(entry.first); });
  for (const auto& parent : wanted) {
    if (parentWatches_.contains(parent)) continue;
    parentWatches_[parent] = nullptr;
    DirectoryWatcher::OnEvent onEvent = [this](const DirectoryEvent& event) {
      if (disposed_ || event.removal) return;
      const bool leadsThere = std::any_of(missingFolders_.begin(), missingFolders_.end(), [&](const std::string& folder) {
        return folder == event.path || folder.starts_with(event.path + "/");
      });
      // A folder on the way made: watch again soon, once its own folders
      // had a moment to be made too.
      if (leadsThere && !appeared_.isActive()) {
        appeared_ = Timer::oneShot(kDebounce, [this] { spawn(resync(), "session catalog new agent folder"); });
      }
    };
    spawn(
        [](HostSessionCatalogOwner* self, std::string parent, DirectoryWatcher::OnEvent onEvent) -> Task<void> {
          Operation operation(*self);
          std::shared_ptr<DirectoryWatch> subscription;
          try {
            subscription = co_await self->watcher_.watchDirectory(parent, std::move(onEvent));
          } catch (const std::exception& error) {
            logFailure("session_catalog", "watching " + parent, error.what());
          }
          if (self->disposed_) co_return;
          if (auto slot = self->parentWatches_.find(parent); slot != self->parentWatches_.end()) {
            slot->second = std::move(subscription);
          }
        }(this, parent, std::move(onEvent)),
        "session catalog parent watch");
  }
}

Task<void> HostSessionCatalogOwner::watch(std::string directory, WatchKind kind) {
  if (disposed_) co_return;
  Operation operation(*this);
  static constexpr std::string_view kindNames[] = {"claude", "codex", "grok", "pi", "antigravity"};
  const std::string key = std::string(kindNames[static_cast<int>(kind)]) + ":" + directory;
  if (watchedKeys_.contains(key) || !watchesStarting_.insert(key).second) co_return;
  std::shared_ptr<DirectoryWatch> subscription;
  DirectoryWatcher::OnEvent onEvent = [this, directory, kind](const DirectoryEvent& event) {
    handleEvent(directory, kind, event);
  };
  try {
    subscription = co_await watcher_.watchTree(directory, std::move(onEvent));
  } catch (const std::exception& error) {
    // The refreshes still run from updates and the resync.
    logFailure("session_catalog", "watching " + directory, error.what());
  }
  watchesStarting_.erase(key);
  if (!subscription || disposed_) co_return;
  watches_.push_back(std::move(subscription));
  watchedKeys_.insert(key);
}

void HostSessionCatalogOwner::handleEvent(const std::string& watched, WatchKind kind, const DirectoryEvent& event) {
  if (disposed_) return;
  switch (kind) {
    case WatchKind::codex:
      spawn(handleCodexEvent(event.path), "session catalog codex event");
      return;
    // Their folders do not tell the project.
    case WatchKind::pi:
      scheduleEveryProject(AgentKind::pi, kDebounce, false, event.removal);
      return;
    case WatchKind::antigravity:
      scheduleEveryProject(AgentKind::antigravity, kDebounce, false, event.removal);
      return;
    case WatchKind::claude:
    case WatchKind::grok:
      scheduleByFolderName(watched, kind, event);
      return;
  }
}

void HostSessionCatalogOwner::scheduleByFolderName(const std::string& watched, WatchKind kind,
                                                   const DirectoryEvent& event) {
  const AgentKind agent = kind == WatchKind::claude ? AgentKind::claude : AgentKind::grok;
  std::string_view relative;
  if (event.path.size() > watched.size() + 1 && event.path.starts_with(watched + "/")) {
    relative = std::string_view(event.path).substr(watched.size() + 1);
  }
  // The watched folder itself went, or the system lost events: no single
  // project can be told.
  if (relative.empty()) {
    if (event.removal) scheduleEveryProject(agent, kDebounce, false, true);
    return;
  }
  const std::string_view component = relative.substr(0, relative.find('/'));
  const ProjectConfig* best = nullptr;
  for (const auto& project : projects_) {
    bool matches = false;
    if (agent == AgentKind::claude) {
      const std::string name = claudeProjectDirName(project.path);
      // A session started in a subfolder of the project.
      matches = component == name || component.starts_with(name + "-");
    } else {
      matches = component == grokSessionDirectoryName(project.path);
    }
    if (matches && (!best || project.path.size() > best->path.size())) best = &project;
  }
  if (best) schedule(*best, agent, kDebounce, false, event.removal);
}

Task<void> HostSessionCatalogOwner::handleCodexEvent(std::string path) {
  Operation operation(*this);
  if (path.ends_with("-shm")) co_return;
  if (isCodexThreadIndex(lastComponent(path))) {
    scheduleEveryProject(AgentKind::codex, kCodexDebounce, false, false);
    co_return;
  }
  const auto project = co_await codexProjectFor(path);
  if (disposed_) co_return;
  const MonoTime now = EventLoop::current().clock().monotonicNow();
  if (project) {
    recentCodexProjects_[project->id] = now;
    schedule(*project, AgentKind::codex, kCodexDebounce, true, false);
    co_return;
  }
  std::erase_if(recentCodexProjects_, [&](const auto& entry) { return now - entry.second > kRecentCodexWindow; });
  bool anyRecent = false;
  for (const auto& candidate : projects_) {
    if (!recentCodexProjects_.contains(candidate.id)) continue;
    anyRecent = true;
    schedule(candidate, AgentKind::codex, kCodexDebounce, true, false);
  }
  if (!anyRecent) scheduleEveryProject(AgentKind::codex, kCodexDebounce, true, false);
}

Task<std::optional<ProjectConfig>> HostSessionCatalogOwner::codexProjectFor(std::string path) {
  if (!path.ends_with(".jsonl") || !lastComponent(path).starts_with("rollout-")) co_return std::nullopt;
  std::optional<std::string> cwd;
  if (auto cached = rolloutCwds_.find(path); cached != rolloutCwds_.end()) {
    cwd = cached->second;
  } else {
    auto read = [path] {
      const auto head = readFileHead(path, kRolloutHeadBytes);
      return head ? rolloutCwd(*head) : std::nullopt;
    };
    cwd = co_await WorkerPool::shared().run(std::move(read));
    if (!cwd) co_return std::nullopt;
    if (rolloutCwds_.size() >= kRolloutCwdCacheLimit) rolloutCwds_.clear();
    rolloutCwds_[path] = *cwd;
  }
  const ProjectConfig* best = nullptr;
  for (const auto& project : projects_) {
    if (project_rules::pathIsWithin(*cwd, project.path) && (!best || project.path.size() > best->path.size())) {
      best = &project;
    }
  }
  if (!best) co_return std::nullopt;
  co_return *best;
}

void HostSessionCatalogOwner::scheduleEveryProject(std::optional<AgentKind> agent, Duration delay, bool forced,
                                                   bool full) {
  for (const auto& project : projects_) schedule(project, agent, delay, forced, full);
}

void HostSessionCatalogOwner::schedule(const ProjectConfig& project, std::optional<AgentKind> agent, Duration delay,
                                       bool forced, bool full) {
  if (disposed_) return;
  const std::string key = bucketKey(project, agent);
  auto [found, created] = buckets_.try_emplace(key);
  Bucket& bucket = found->second;
  if (agent) {
    bucket.agents.insert(*agent);
  } else {
    bucket.agents = kEveryAgent;
  }
  bucket.full = bucket.full || full;
  bucket.forced = bucket.forced || forced;
  // A pending timer is never restarted: later changes only join it, also
  // while its job waits in the queue.
  if (!created) return;
  bucket.timer = Timer::oneShot(delay, [this, key, project] {
    auto done = enqueueRefresh(project.path, [this, key, project] { return runBucket(key, project); });
    done.onCompleteWith([path = project.path](const Future<void>& job) {
      // The next change or the resync tries again.
      if (auto failure = job.error()) logFailure("session_catalog", "refreshing " + path, failure);
    });
  });
}

Task<void> HostSessionCatalogOwner::runBucket(std::string key, ProjectConfig project) {
  std::set<AgentKind> agents = kEveryAgent;
  bool forced = false;
  bool full = false;
  if (auto bucket = buckets_.extract(key)) {
    if (!bucket.mapped().agents.empty()) agents = std::move(bucket.mapped().agents);
    forced = bucket.mapped().forced;
    full = bucket.mapped().full;
  }
  CatalogRefreshRequest request{.project = std::move(project),
                                .agents = std::move(agents),
                                .forced = forced,
                                .full = full,
                                .localProjects = projects_,
                                .profiles = profiles_,
                                .watchPiFolder = [this](std::string directory) {
                                  return watch(std::move(directory), WatchKind::pi);
                                }};
  auto refresh = refresher_->refreshProject(std::move(request));
  if (diagnostics_) {
    co_await diagnostics_->measure("catalog.refresh", std::move(refresh));
  } else {
    co_await std::move(refresh);
  }
}

Future<void> HostSessionCatalogOwner::enqueueRefresh(std::string path, UniqueFunction<Task<void>()> work) {
  if (disposed_) return Future<void>::fromValue();
  Job job{.path = std::move(path),
          .work = std::move(work),
          .queuedAt = EventLoop::current().clock().monotonicNow()};
  auto done = job.done.future();
  queue_.push_back(std::move(job));
  drainRefreshes();
  return done;
}

void HostSessionCatalogOwner::drainRefreshes() {
  while (!disposed_ && running_.size() < kJobLimit) {
    // Oldest first, passing over projects whose job is still running.
    const auto next = std::ranges::find_if(queue_, [&](const Job& job) { return !running_.contains(job.path); });
    if (next == queue_.end()) return;
    Job job = std::move(*next);
    queue_.erase(next);
    if (diagnostics_) {
      diagnostics_->record("catalog.queue_wait", EventLoop::current().clock().monotonicNow() - job.queuedAt);
    }
    Completer<void> finished;
    running_.emplace(job.path, finished.future());
    spawn(runJob(std::move(job), finished), "session catalog refresh");
  }
}

Task<void> HostSessionCatalogOwner::runJob(Job job, Completer<void> finished) {
  std::exception_ptr failure;
  try {
    co_await job.work();
  } catch (...) {
    failure = std::current_exception();
  }
  running_.erase(job.path);
  if (failure) {
    job.done.completeError(failure);
  } else {
    job.done.complete();
  }
  drainRefreshes();
  finished.complete();
}

}  // namespace vessa
