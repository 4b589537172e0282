/*
 * Serves this computer's session catalog and runs the background work that goes with hosting
 * projects: the writeback inbox, the project catalog, project uploads and semantic key rotation
 * checks. ProjectAgent owns the catalog parts, from start() until dispose() or a failed start;
 * HostDuties owns the rest. The provider at the end ties them together, feeding project lists to
 * the agent and account changes to the duties. Much of the work waits in coroutines, so objects
 * keep themselves alive while running and look at a stop flag after a wait. Listeners hold weak
 * pointers, leaving the dispose callbacks to decide how long things live.
 */
#include "state/projects/project_agent.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/async/timer.h"
#include "database/app_database.h"
#include "domain/projects/project_writeback_request.h"
#include "database/session_catalog/host_session_catalog_store.h"
#include "platform/directory_watch.h"
#include "services/diagnostics/performance_diagnostics.h"
#include "services/discovery/exchange_scanner.h"
#include "services/host_setup/host_file_paths.h"
#include "services/local_host/local_pty_connector.h"
#include "services/projects/host_project_catalog.h"
#include "services/projects/project_writeback_inbox.h"
#include "services/session_catalog/host_session_catalog_owner.h"
#include "services/session_catalog/host_session_catalog_server.h"
#include "services/ssh/ssh_handle.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/device_keys/device_key_providers.h"
#include "state/diagnostics/connection_telemetry_host.h"
#include "state/diagnostics/performance_diagnostics_provider.h"
#include "state/host_setup/windows_wsl_keeper.h"
#include "state/projects/project_upload.h"
#include "state/projects/projects_provider.h"
#include "state/projects/remote_project_sync.h"
#include "state/semantic_keys/semantic_key_rotation.h"
#include "state/sync/account_projects_fetch.h"

namespace vessa {

ProjectAgent::ProjectAgent(std::shared_ptr<PerformanceDiagnostics> diagnostics)
    : diagnostics_(std::move(diagnostics)) {}

ProjectAgent::~ProjectAgent() = default;

Task<void> ProjectAgent::start() {
  // Keeps the agent alive across the waits below.
  auto self = shared_from_this();
  // The future stays valid after it finishes, so an agent starts at most once. A second call
  // returns without waiting for the first.
  if (disposed_ || starting_.valid()) co_return;
  // Kept as a member so that dispose() can wait for a start still under way.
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
  // A catch block can't contain co_await, so the error is kept and the teardown is awaited after
  // the block.
  std::exception_ptr failure;
  try {
    local_ = openLocalHandle();
    const auto directory = paths->home / ".vessalink";
    // The server and the owner are built on references to the store, and the owner also on the
    // watcher and scanner, so these come first.
    store_ = HostSessionCatalogStore::open(directory / "session-catalog-v2.sqlite3",
                                           directory / "session-catalog-v1.sqlite3");
    server_ = std::make_unique<HostSessionCatalogServer>(*store_, directory / "session-catalog-endpoint-v1.json");
    watcher_ = createInotifyDirectoryWatcher();
    scanner_ = std::make_unique<ExchangeScanner>();
    owner_ = std::make_unique<HostSessionCatalogOwner>(*store_, local_, *paths, *watcher_, *scanner_, diagnostics_.get());
    co_await server_->start();
    // dispose() may have set its flag during the wait. Throwing sends this run through the same
    // cleanup as a failed start.
    throwIfDisposed();
    co_await owner_->start();
    throwIfDisposed();
    serving_ = true;
    // A list that arrived during the start was only stored by updateProjects(); the owner gets it
    // here.
    owner_->updateProjects(projects_);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  co_await teardown();
  // Rethrown after the cleanup, so whoever awaits start() sees the first error with the parts
  // already released.
  std::rethrow_exception(failure);
}

void ProjectAgent::updateProjects(std::vector<ProjectConfig> projects) {
  projects_ = std::move(projects);
  // Before the start completes, and again once teardown begins, the list is just remembered.
  if (serving_) owner_->updateProjects(projects_);
}

Task<void> ProjectAgent::dispose() {
  auto self = shared_from_this();
  disposed_ = true;
  // A start under way sees the flag at its next step and takes its parts down itself.
  if (starting_.valid()) co_await starting_.settled();
  // After a start that cleaned up after itself the pointers are null and this does nothing; after
  // a successful one it closes everything.
  co_await teardown();
}

Task<void> ProjectAgent::teardown() {
  // Cleared before the first wait, so a project list arriving during the teardown doesn't reach an
  // owner that is shutting down.
  serving_ = false;
  // Users go before what they use: the owner first, then the server, and the store only when
  // neither refers to it. The scanner and watcher also have to outlast the owner.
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

constexpr const char* kArea = "project agent";
constexpr Duration kUploadInterval = seconds(60);

// The by-value pointer lives in the coroutine's frame and keeps the agent alive until the awaited
// call ends.
Task<void> startHolding(std::shared_ptr<ProjectAgent> agent) { co_await agent->start(); }
Task<void> disposeHolding(std::shared_ptr<ProjectAgent> agent) { co_await agent->dispose(); }

// The id of the user of the backend client's session, once the client is ready.
Task<std::optional<std::string>> currentAccountUser(std::shared_ptr<SupabaseRuntime> backend) {
  std::shared_ptr<BackendClient> client = co_await backend->ready();
  const auto session = client->currentSession();
  if (!session) co_return std::nullopt;
  co_return session->userId;
}

// What the agent runs only where this computer has a home to host from.
struct HostDuties : std::enable_shared_from_this<HostDuties> {
  HostDuties(Ref ref, std::shared_ptr<AppDatabase> database, std::filesystem::path home)
      : ref(std::move(ref)), database(std::move(database)), home(std::move(home)) {}

  Ref ref;
  std::shared_ptr<AppDatabase> database;
  std::filesystem::path home;
  std::shared_ptr<ProjectWritebackInbox> inbox;
  std::unique_ptr<DirectoryWatcher> watcher;
  std::shared_ptr<DirectoryWatch> inboxWatch;
  // Lets startInbox() notice a stop() that happened during one of its waits.
  bool inboxStopped = false;
  std::shared_ptr<HostProjectCatalogKeeper> keeper;
  std::optional<std::string> uploadUser;
  StreamSubscription pending;
  Timer uploadTimer;
  bool uploading = false;
  bool uploadAgain = false;
  // The newest rotation check; the next one waits for it.
  Future<void> rotationChain;
  StreamSubscription devices;

  Task<void> startInbox() {
    auto self = shared_from_this();
    co_await inbox->prepare();
    if (inboxStopped) co_return;
    // The watch keeps this callback, so a weak pointer stops it from holding the inbox alive.
    std::weak_ptr<ProjectWritebackInbox> weak = inbox;
    DirectoryWatcher::OnEvent onEvent = [weak](const DirectoryEvent&) {
      if (auto alive = weak.lock()) spawn(alive->process(), "project inbox");
    };
    auto watch = co_await watcher->watchTree(inbox->directory(), std::move(onEvent));
    // A watch obtained after the stop is dropped on return instead of being stored where nothing
    // would reset it.
    if (inboxStopped) co_return;
    inboxWatch = std::move(watch);
    // Handles what was in the directory before the watch began. Doing this after setting the watch
    // leaves no gap in which a new request goes unnoticed.
    co_await inbox->process();
  }

  void followUploads(std::optional<std::string> user) {
    // The former user's subscription and timer end first, so two accounts are never followed at
    // once. Without a user both stay cancelled.
    pending.cancel();
    uploadTimer.cancel();
    uploadUser = std::move(user);
    if (!uploadUser) return;
    std::weak_ptr<HostDuties> weak = weak_from_this();
    pending = database->watchPendingProjects(*uploadUser).listen([weak](const auto&) {
      if (auto self = weak.lock()) self->requestUpload();
    });
    // Asks again every 60 seconds even when the pending rows don't change, so a failed run gets
    // another try.
    uploadTimer = Timer::periodic(kUploadInterval, [weak] {
      if (auto self = weak.lock()) self->requestUpload();
    });
  }

  // One run at a time, so that an older version of a row is never sent
  // after a newer one; a request during a run makes one more run.
  void requestUpload() {
    if (uploading) {
      // A flag, not a count: three requests during one run lead to a single further run.
      uploadAgain = true;
      return;
    }
    spawn(uploadWhileAsked(), "project upload");
  }
  Task<void> uploadWhileAsked() {
    auto self = shared_from_this();
    uploading = true;
    do {
      // Cleared before the push, so a request made while it waits survives to the loop's
      // condition. The loop also ends when there is no user left to upload for.
      uploadAgain = false;
      try {
        co_await pushPendingProjects(ref);
      } catch (...) {
        logFailure(kArea, "project upload run failed", std::current_exception());
      }
    } while (uploadAgain && uploadUser);
    // Failures are caught inside the loop, so this line is reached after them too. Were the flag
    // left set, later requests would only mark uploadAgain and nothing would be sent.
    uploading = false;
  }

  void watchRevocations() {
    // Called for every fetch that has a value; one subscription is enough.
    if (devices.isListening()) return;
    std::weak_ptr<HostDuties> weak = weak_from_this();
    devices = database->watchDevices().listen([weak](const auto&) {
      // Each device change adds a check behind the latest one and makes it the new end of the
      // chain.
      if (auto self = weak.lock()) self->rotationChain = self->checkAfter(self->rotationChain).start();
    });
  }

  // Checks run one after another; a failed one leaves the chain going.
  Task<void> checkAfter(Future<void> previous) {
    auto self = shared_from_this();
    // The first check has no predecessor, and its future is not valid.
    if (previous.valid()) co_await previous.settled();
    try {
      co_await checkSemanticKeyRotation(ref, database, home);
    } catch (...) {
      logFailure(kArea, "semantic key rotation check failed", std::current_exception());
    }
  }

  void stop() {
    // Set first for a startInbox() still waiting. An upload or key check already running holds its
    // own pointer to this object and isn't interrupted here.
    inboxStopped = true;
    inboxWatch.reset();
    if (keeper) keeper->stop();
    pending.cancel();
    uploadTimer.cancel();
    devices.cancel();
  }
};

void startHostDuties(Ref ref, std::filesystem::path home) {
  auto database = ref.watch(databaseProvider);
  auto duties = std::make_shared<HostDuties>(ref, database, home);
  duties->watcher = createInotifyDirectoryWatcher();
  std::shared_ptr<SupabaseRuntime> backend = ref.read(backendClientProvider);
  // The user is looked up when the inbox calls the function, not now, so a later sign-in or
  // sign-out is taken into account.
  duties->inbox = std::make_shared<ProjectWritebackInbox>(database, home / kProjectInboxDirectory,
                                                          [backend] { return currentAccountUser(backend); });
  spawn(duties->startInbox(), "project inbox start");
  duties->keeper = std::make_shared<HostProjectCatalogKeeper>(database, home, *ref.read(ownSemanticKeyFileProvider));
  spawn(duties->keeper->start(), "project catalog start");
  std::weak_ptr<HostDuties> weak = duties;
  ref.listen(
      authUserProvider,
      [weak](const auto&, const AsyncValue<std::optional<AuthUser>>& user) {
        auto self = weak.lock();
        const auto* known = user.valueOrNull();
        // No value yet differs from a known absence of a user: the first leaves the current
        // uploads alone, the second passes an empty id on and stops them.
        if (!self || known == nullptr) return;
        std::optional<std::string> id;
        if (*known) id = (*known)->id;
        self->followUploads(std::move(id));
      },
      true);
  ref.listen(accountProjectsFetchProvider,
             [weak](const auto&, const std::shared_ptr<const std::optional<AccountProjectsFetch>>& fetch) {
               auto self = weak.lock();
               // Device changes are followed only once a fetch of the account's projects exists.
               if (self && fetch && *fetch) self->watchRevocations();
             });
  // This callback holds the lasting strong pointer to the duties; without it the weak pointers
  // above would soon find nothing.
  ref.onDispose([duties] { duties->stop(); });
}

}  // namespace

const Provider<ProjectAgent> projectAgentProvider("projectAgent", [](Ref ref) {
  ref.watch(windowsWslKeeperProvider);
  ref.watch(connectionTelemetryHostProvider);
  startRemoteProjectSync(ref);
  auto agent = std::make_shared<ProjectAgent>(ref.read(performanceDiagnosticsProvider));
  std::optional<std::string> home;
  if (const char* value = std::getenv("HOME")) home = value;
  // Without a home the agent is returned unstarted, with no catalog and no host duties; the remote
  // project sync above has been started regardless.
  if (!home || home->empty()) return agent;
  std::weak_ptr<ProjectAgent> weak = agent;
  ref.listen(
      hostProjectEntitiesProvider,
      [weak](const auto&, const AsyncValue<std::vector<ProjectConfig>>& projects) {
        auto alive = weak.lock();
        if (!alive) return;
        // While loading, the previous list stays.
        if (const auto* list = projects.valueOrNull()) alive->updateProjects(*list);
      },
      true);
  spawn(startHolding(agent), "session catalog start");
  // Disposal waits on several parts, so it is spawned, and the holder keeps the agent until it is
  // finished.
  ref.onDispose([agent] { spawn(disposeHolding(agent), "session catalog dispose"); });
  startHostDuties(ref, *home);
  return agent;
});

}  // namespace vessa
