/*
 * Fetches a host folder's listing over the host's connection, caches it per key, and keeps a
 * separate entry limit for each folder. A build takes a keep-alive, waits for the connection,
 * starts watching its phase and then lists the folder. What these steps share sits in one
 * ListingLife, held together by the timer, the dispose callback and the connection listener. When
 * the phase returns to connected after the build has ended, the listener invalidates the provider,
 * which leads to a new build.
 */
#include "state/files/project_directory_provider.h"

#include "core/async/timer.h"
#include "services/connection/host_connection.h"
#include "services/files/project_file_service.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_not_connected_error.h"

namespace vessa {
namespace {

constexpr Duration kKeepAlive = seconds(600);
constexpr int kMaxRetries = 3;
constexpr Duration kFirstRetryDelay = milliseconds(300);

// What one build holds on to until the provider rebuilds or goes.
struct ListingLife {
  KeepAliveLink keepAlive;
  Timer release;
  // The phase seen last. The listener compares against it to tell a return of the link from a
  // repeated report of connected.
  ConnPhase phase = ConnPhase::idle;
  // False while the fetch runs, so that a link coming up for that very fetch does not invalidate
  // it.
  bool finished = false;
  ListenerRegistration connectionListener;
};

// Marks the build finished however it ends, so that a link coming back
// after a failure fetches again too.
struct FinishedOnExit {
  std::shared_ptr<ListingLife> life;
  ~FinishedOnExit() { life->finished = true; }
};

Task<ProjectDirectoryListing> buildListing(Ref ref, const ProjectDirectoryKey& key) {
  auto life = std::make_shared<ListingLife>();
  life->keepAlive = ref.keepAlive();
  life->release = Timer::oneShot(kKeepAlive, [life] { life->keepAlive.close(); });
  // Registered before the first suspension, so that a build replaced while it waits for the
  // connection still has its timer cancelled.
  ref.onDispose([life] {
    life->release.cancel();
    life->connectionListener.remove();
  });
  FinishedOnExit finishing{life};

  auto connection = co_await ref.read(connectionManagerProvider)->get(key.hostId);
  // The build may have been replaced during the wait. Its dispose callback has then run already
  // and would not remove a listener added from here on.
  if (!ref.mounted()) throw CancelledError("listing replaced");
  life->phase = connection->currentState().phase;
  // Weak, so that the listener does not itself keep the connection alive.
  std::weak_ptr<HostConnection> weakConnection = connection;
  life->connectionListener = connection->state().addListener([ref, life, weakConnection] {
    auto live = weakConnection.lock();
    if (!live) return;
    const auto phase = live->currentState().phase;
    // Idle to connected counts as coming back, connected to connected does not. The phase is
    // recorded even when no new build is asked for, so the next comparison starts from the right
    // place.
    const bool cameBack = phase == ConnPhase::connected && life->phase != ConnPhase::connected;
    life->phase = phase;
    if (cameBack && life->finished && ref.mounted()) ref.invalidateSelf();
  });

  auto handle = co_await connection->readyHandle();
  if (!handle) throw HostNotConnectedError();
  co_return co_await ProjectFileService::listDirectory(std::move(handle), key.path, key.showHidden, key.limit);
}

}  // namespace

std::optional<Duration> projectDirectoryRetry(int retryCount, const std::exception_ptr& error) {
  if (errorAs<ProjectDirectoryException>(error) != nullptr) return std::nullopt;
  if (retryCount < 0 || retryCount >= kMaxRetries) return std::nullopt;
  // The range check above keeps the shift between 0 and 2: a count of 2 turns 1 into 4, and 300 ms
  // into 1200.
  return kFirstRetryDelay * (1 << retryCount);
}

const ProviderFamily<FutureProvider<ProjectDirectoryListing>, ProjectDirectoryKey> projectDirectoryProvider(
    "projectDirectory", buildListing, {.autoDispose = true, .retry = projectDirectoryRetry});

void revalidateProjectDirectory(ProviderContainer& container, const ProjectDirectoryKey& key) {
  const auto provider = projectDirectoryProvider(key);
  // Nothing cached is nothing to refresh: the first watcher fetches it.
  if (!container.exists(provider)) return;
  const auto current = container.read(provider);
  if (current.isLoading() || current.isRetrying()) return;
  container.invalidate(provider);
}

void ProjectDirectoryLimits::grow(const ProjectDirectoryLimitScope& scope) {
  auto next = state();
  // A scope without an entry counts as having the default, so its first growth stores twice the
  // default and the second four times.
  next.insert_or_assign(scope, projectDirectoryLimitIn(next, scope) * 2);
  setState(std::move(next));
}

const NotifierProvider<ProjectDirectoryLimits> projectDirectoryLimitsProvider("projectDirectoryLimits");

std::int64_t projectDirectoryLimitIn(const ProjectDirectoryLimitMap& limits, const ProjectDirectoryLimitScope& scope) {
  const auto found = limits.find(scope);
  return found == limits.end() ? kDefaultProjectDirectoryLimit : found->second;
}

Facet<std::int64_t> projectDirectoryLimitOf(const ProjectDirectoryLimitScope& scope) {
  // The scope is captured by value because the selector is kept and run after this call has
  // returned.
  return projectDirectoryLimitsProvider.select(
      [scope](const std::shared_ptr<const ProjectDirectoryLimitMap>& limits) {
        return projectDirectoryLimitIn(*limits, scope);
      });
}

// Reads without subscribing: a later growth does not rebuild the caller, as it does with
// watchProjectDirectoryLimit.
std::int64_t readProjectDirectoryLimit(const Ref& ref, const ProjectDirectoryLimitScope& scope) {
  return ref.read(projectDirectoryLimitOf(scope));
}

std::int64_t watchProjectDirectoryLimit(const Ref& ref, const ProjectDirectoryLimitScope& scope) {
  return ref.watch(projectDirectoryLimitOf(scope));
}

}  // namespace vessa
