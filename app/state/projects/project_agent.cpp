#include "state/projects/project_agent.h"

#include <exception>
#include <utility>

#include "core/errors.h"
#include "database/session_catalog/host_session_catalog_store.h"
#include "platform/directory_watch.h"
#include "services/diagnostics/performance_diagnostics.h"
#include "services/discovery/exchange_scanner.h"
#include "services/host_setup/host_file_paths.h"
#include "services/local_host/local_pty_connector.h"
#include "services/session_catalog/host_session_catalog_owner.h"
#include "services/session_catalog/host_session_catalog_server.h"
#include "services/ssh/ssh_handle.h"
#include "state/diagnostics/performance_diagnostics_provider.h"
#include "state/projects/projects_provider.h"

namespace vessa {

ProjectAgent::ProjectAgent(std::shared_ptr<PerformanceDiagnostics> diagnostics)
    : diagnostics_(std::move(diagnostics)) {}

ProjectAgent::~ProjectAgent() = default;

Task<void> ProjectAgent::start() {
  auto self = shared_from_this();
  if (disposed_ || starting_.valid()) co_return;
  starting_ = startParts().start();
  co_await starting_;
}

Task<void> ProjectAgent::startParts() {
  std::optional<HostFilePaths> paths;
  try {
    paths = resolveHostFilePaths();
  } catch (const HostHomeUnavailableError&) {
    // Without a home there is nowhere to keep a catalog.
    co_return;
  }
  std::exception_ptr failure;
  try {
    local_ = openLocalHandle();
    const auto directory = paths->home / ".vessalink";
    store_ = HostSessionCatalogStore::open(directory / "session-catalog-v2.sqlite3",
                                           directory / "session-catalog-v1.sqlite3");
    server_ = std::make_unique<HostSessionCatalogServer>(*store_, directory / "session-catalog-endpoint-v1.json");
    watcher_ = createInotifyDirectoryWatcher();
    scanner_ = std::make_unique<ExchangeScanner>();
    owner_ = std::make_unique<HostSessionCatalogOwner>(*store_, local_, *paths, *watcher_, *scanner_, diagnostics_.get());
    co_await server_->start();
    throwIfDisposed();
    co_await owner_->start();
    throwIfDisposed();
    serving_ = true;
    owner_->updateProjects(projects_);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  co_await teardown();
  std::rethrow_exception(failure);
}

void ProjectAgent::updateProjects(std::vector<ProjectConfig> projects) {
  projects_ = std::move(projects);
  if (serving_) owner_->updateProjects(projects_);
}

Task<void> ProjectAgent::dispose() {
  auto self = shared_from_this();
  disposed_ = true;
  // A start under way sees the flag at its next step and takes its parts down itself.
  if (starting_.valid()) co_await starting_.settled();
  co_await teardown();
}

Task<void> ProjectAgent::teardown() {
  serving_ = false;
  if (owner_) co_await owner_->dispose();
  owner_.reset();
  if (server_) co_await server_->dispose();
  server_.reset();
  if (local_) local_->close();
  local_.reset();
  if (store_) store_->close();
  store_.reset();
  scanner_.reset();
  watcher_.reset();
}

void ProjectAgent::throwIfDisposed() const {
  if (disposed_) throw StateError("Session Catalog disposed");
}

namespace {

Task<void> startHolding(std::shared_ptr<ProjectAgent> agent) { co_await agent->start(); }
Task<void> disposeHolding(std::shared_ptr<ProjectAgent> agent) { co_await agent->dispose(); }

}  // namespace

const Provider<ProjectAgent> projectAgentProvider("projectAgent", [](Ref ref) {
  auto agent = std::make_shared<ProjectAgent>(ref.read(performanceDiagnosticsProvider));
  std::weak_ptr<ProjectAgent> weak = agent;
  ref.listen(
      projectsProvider,
      [weak](const auto&, const AsyncValue<std::vector<ProjectConfig>>& projects) {
        auto alive = weak.lock();
        if (!alive) return;
        // While loading, the previous list stays.
        if (const auto* list = projects.valueOrNull()) alive->updateProjects(*list);
      },
      true);
  spawn(startHolding(agent), "session catalog start");
  ref.onDispose([agent] { spawn(disposeHolding(agent), "session catalog dispose"); });
  return agent;
});

}  // namespace vessa
