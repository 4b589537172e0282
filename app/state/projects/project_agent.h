#pragma once

// This computer as a host to the user's other devices: its own session
// catalog (store, server and the owner that keeps it current) runs while
// the agent lives, fed with the project list as it changes. Beside it the
// provider runs, where there is a home, the project inbox, the catalog
// file, the sealed upload of this computer's projects and the key rotation
// checks; and on every computer the write-back of other machines' projects.

#include <memory>
#include <vector>

#include "core/async/future.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/projects/project_config.h"

namespace vessa {

class DirectoryWatcher;
class ExchangeScanner;
class HostSessionCatalogOwner;
class HostSessionCatalogServer;
class HostSessionCatalogStore;
class PerformanceDiagnostics;
class SshHandle;

class ProjectAgent : public std::enable_shared_from_this<ProjectAgent> {
 public:
  explicit ProjectAgent(std::shared_ptr<PerformanceDiagnostics> diagnostics = nullptr);
  // dispose() must have ended first.
  ~ProjectAgent();
  ProjectAgent(const ProjectAgent&) = delete;
  ProjectAgent& operator=(const ProjectAgent&) = delete;

  // Opens the local handle and the store, then starts the server and the
  // owner, in that order. Nothing when HOME is unset or empty. A dispose()
  // meanwhile fails it with StateError "Session Catalog disposed"; any
  // failure takes down what had started.
  Task<void> start();
  // Kept until the owner runs, then handed on at each change.
  void updateProjects(std::vector<ProjectConfig> projects);
  // Owner, server, handle, store: each after what uses it.
  Task<void> dispose();
  bool serving() const { return serving_; }

 private:
  Task<void> startParts();
  Task<void> teardown();
  void throwIfDisposed() const;

  std::shared_ptr<PerformanceDiagnostics> diagnostics_;
  std::vector<ProjectConfig> projects_;
  std::unique_ptr<DirectoryWatcher> watcher_;
  std::unique_ptr<ExchangeScanner> scanner_;
  std::shared_ptr<SshHandle> local_;
  std::unique_ptr<HostSessionCatalogStore> store_;
  std::unique_ptr<HostSessionCatalogServer> server_;
  std::unique_ptr<HostSessionCatalogOwner> owner_;
  Future<void> starting_;
  bool disposed_ = false;
  bool serving_ = false;
};

// Alive while the app keeps it.
extern const Provider<ProjectAgent> projectAgentProvider;

}  // namespace vessa
