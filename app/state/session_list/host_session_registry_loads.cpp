/*
 * Puts registry reads and writes for a host through one keyed queue and remembers the last
 * registry seen for each host. Loads and syncs share the map known_, so a sync's result also
 * serves the loads that follow it within the reuse window. The queued work runs in static
 * coroutines that hold the map by shared pointer and not the object itself. Two free functions at
 * the end give callers access through the provider.
 */
#include "state/session_list/host_session_registry_loads.h"

#include "core/event_loop.h"
#include "services/host_sessions/host_session_registry_service.h"

namespace vessa {

HostSessionRegistryLoads::HostSessionRegistryLoads() : known_(std::make_shared<KnownByHost>()) {}

HostSessionRegistryLoads::~HostSessionRegistryLoads() = default;

Future<HostSessionRegistryPtr> HostSessionRegistryLoads::load(std::shared_ptr<SshHandle> handle,
                                                              const std::string& hostId) {
  // The job captures the map, handle and host id by value, because it may start only after earlier
  // work for the host is done.
  return perHost_.enqueue<HostSessionRegistryPtr>(
      hostId, [known = known_, handle = std::move(handle), hostId] { return loadNow(known, handle, hostId); });
}

Future<HostSessionRegistryPtr> HostSessionRegistryLoads::sync(std::shared_ptr<SshHandle> handle,
                                                              const std::string& hostId, SessionIndexPtr index,
                                                              std::string projectPath) {
  return perHost_.enqueue<HostSessionRegistryPtr>(
      hostId, [known = known_, handle = std::move(handle), hostId, index = std::move(index),
               projectPath = std::move(projectPath)] { return syncNow(known, handle, hostId, index, projectPath); });
}

Task<HostSessionRegistryPtr> HostSessionRegistryLoads::loadNow(std::shared_ptr<KnownByHost> known,
                                                               std::shared_ptr<SshHandle> handle, std::string hostId) {
  const Clock& clock = EventLoop::current().clock();
  const auto found = known->find(hostId);
  // Read 8 s ago, the registry is returned without contacting the host; at exactly 9 s the
  // revision is asked for.
  if (found != known->end() && clock.monotonicNow() - found->second.readAt < kReuseWindow) {
    co_return found->second.registry;
  }
  const HostSessionRegistryService service;
  if (found != known->end()) {
    const std::optional<std::int64_t> revision = co_await service.revision(handle);
    // Looked up again after the suspension, since the map is shared with operations on other hosts
    // that may have run meanwhile.
    const auto still = known->find(hostId);
    // A missing revision proves nothing, so it leads to the full read just as a changed one does.
    if (revision && still != known->end() && *revision == still->second.registry->revision) {
      // The unchanged registry counts as freshly read, which opens a new reuse window.
      still->second.readAt = clock.monotonicNow();
      co_return still->second.registry;
    }
  }
  // If the read throws, the assignment below is not reached and an earlier entry stays as it was.
  HostSessionRegistryPtr registry = co_await service.read(handle);
  (*known)[hostId] = Known{.registry = registry, .readAt = clock.monotonicNow()};
  co_return registry;
}

Task<HostSessionRegistryPtr> HostSessionRegistryLoads::syncNow(std::shared_ptr<KnownByHost> known,
                                                               std::shared_ptr<SshHandle> handle, std::string hostId,
                                                               SessionIndexPtr index, std::string projectPath) {
  // The window starts when the write has finished, so a load queued behind this sync can take its
  // result without another request.
  HostSessionRegistryPtr registry =
      co_await HostSessionRegistryService().sync(std::move(handle), std::move(index), std::move(projectPath), {});
  (*known)[hostId] = Known{.registry = registry, .readAt = EventLoop::current().clock().monotonicNow()};
  co_return registry;
}

Task<HostSessionRegistryPtr> loadHostSessionRegistry(Ref ref, std::shared_ptr<SshHandle> handle, std::string hostId) {
  // Parameters come by value because the coroutine outlives the call expression that started it.
  co_return co_await ref.read(hostSessionRegistryLoadsProvider)->load(std::move(handle), hostId);
}

Task<HostSessionRegistryPtr> syncHostSessionRegistry(Ref ref, std::shared_ptr<SshHandle> handle, std::string hostId,
                                                     SessionIndexPtr index, std::string projectPath) {
  co_return co_await ref.read(hostSessionRegistryLoadsProvider)
      ->sync(std::move(handle), hostId, std::move(index), std::move(projectPath));
}

}  // namespace vessa
