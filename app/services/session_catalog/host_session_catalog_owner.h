#pragma once

// Keeps this computer's session catalog current: watches the folders the
// agent CLIs write their transcripts in, maps each change to the project it
// concerns, and after a short debounce refreshes that project for that
// agent, at most 8 projects at once and one job per project. Every 600 s
// every project is refreshed in full, for what the watches missed.

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/memory/unique_function.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/chat/chat_models.h"
#include "domain/projects/project_config.h"
#include "services/host_setup/host_file_paths.h"

namespace vessa {

class CatalogProjectRefresher;
class DirectoryWatch;
class DirectoryWatcher;
class ExchangeScanner;
class HostSessionCatalogStore;
class PerformanceDiagnostics;
class SshHandle;
struct DirectoryEvent;

class HostSessionCatalogOwner {
 public:
  static constexpr std::size_t kJobLimit = 8;

  // Nothing is owned: the starter closes store and handle after dispose().
  HostSessionCatalogOwner(HostSessionCatalogStore& store, std::shared_ptr<SshHandle> local, HostFilePaths paths,
                          DirectoryWatcher& watcher, ExchangeScanner& scanner,
                          PerformanceDiagnostics* diagnostics = nullptr);
  // Jobs run `refresher` instead of the agents' scripts.
  HostSessionCatalogOwner(HostFilePaths paths, DirectoryWatcher& watcher,
                          std::shared_ptr<CatalogProjectRefresher> refresher,
                          PerformanceDiagnostics* diagnostics = nullptr);
  // dispose() must have ended first.
  ~HostSessionCatalogOwner();
  HostSessionCatalogOwner(const HostSessionCatalogOwner&) = delete;
  HostSessionCatalogOwner& operator=(const HostSessionCatalogOwner&) = delete;

  // Seeds an empty store and sets the watches; the first refreshes come
  // from updateProjects.
  Task<void> start();
  // Keeps the projects of this computer with a path and refreshes each.
  void updateProjects(std::vector<ProjectConfig> projects);
  // Nothing runs afterwards: queued jobs complete unrun, running ones are
  // waited for.
  Task<void> dispose();

 private:
  enum class WatchKind { claude, codex, grok, pi, antigravity };
  struct WatchTarget {
    std::string directory;
    WatchKind kind;
    // The folder the agent keeps its sessions in when `directory` stands
    // in for it until it exists; none when it is `directory` itself.
    std::optional<std::string> wanted;
  };
  struct Bucket {
    Timer timer;
    std::set<AgentKind> agents;
    bool full = false;
    bool forced = false;
  };
  struct Job {
    std::string path;
    UniqueFunction<Task<void>()> work;
    Completer<void> done;
    MonoTime queuedAt;
  };
  // Held by every coroutine that may outlive a call, so dispose() waits for it.
  class Operation {
   public:
    explicit Operation(HostSessionCatalogOwner& owner);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

   private:
    HostSessionCatalogOwner& owner_;
  };

  Task<void> runDispose();
  Task<void> resync();
  // Watches the agents' folders; each one missing is awaited through its
  // nearest existing parent, and its appearance watched at once.
  Task<void> refreshWatches();
  static std::vector<WatchTarget> profileWatchTargets(const HostFilePaths& paths,
                                                      const std::vector<AgentCliProfile>& profiles);
  Task<void> watchAll(std::vector<WatchTarget> targets);
  void awaitFolders(std::vector<std::string> missing, std::vector<std::string> parents);
  Task<void> watch(std::string directory, WatchKind kind);
  void handleEvent(const std::string& watched, WatchKind kind, const DirectoryEvent& event);
  void scheduleByFolderName(const std::string& watched, WatchKind kind, const DirectoryEvent& event);
  Task<void> handleCodexEvent(std::string path);
  Task<std::optional<ProjectConfig>> codexProjectFor(std::string path);
  void schedule(const ProjectConfig& project, std::optional<AgentKind> agent, Duration delay, bool forced, bool full);
  void scheduleEveryProject(std::optional<AgentKind> agent, Duration delay, bool forced, bool full);
  Task<void> runBucket(std::string key, ProjectConfig project);
  Future<void> enqueueRefresh(std::string path, UniqueFunction<Task<void>()> work);
  void drainRefreshes();
  Task<void> runJob(Job job, Completer<void> finished);

  HostFilePaths paths_;
  std::filesystem::path privateDirectory_;
  DirectoryWatcher& watcher_;
  std::shared_ptr<CatalogProjectRefresher> refresher_;
  PerformanceDiagnostics* diagnostics_;

  std::vector<std::shared_ptr<DirectoryWatch>> watches_;
  // The folders watched from the start whatever the profiles say.
  std::vector<WatchTarget> startTargets_;
  // Agent folders not there yet, and the parents watched for them.
  std::vector<std::string> missingFolders_;
  std::map<std::string, std::shared_ptr<DirectoryWatch>> parentWatches_;
  Timer appeared_;
  std::set<std::string> watchedKeys_;
  std::set<std::string> watchesStarting_;
  std::map<std::string, Bucket> buckets_;
  std::unordered_map<std::string, std::string> rolloutCwds_;
  std::map<std::string, MonoTime> recentCodexProjects_;
  std::vector<ProjectConfig> projects_;
  std::vector<AgentCliProfile> profiles_;
  std::deque<Job> queue_;
  std::map<std::string, Future<void>> running_;
  Timer resync_;
  bool disposed_ = false;
  Future<void> disposal_;
  int operations_ = 0;
  std::optional<Completer<void>> operationsEnded_;
};

}  // namespace vessa
