/*
 * Reads and writes a host's CLI profiles over its connection and keeps the provider's value fresh.
 * A read registers a listener that invalidates the provider when the connection returns; a
 * successful write invalidates it directly. Both paths end in a new run of
 * readHostAgentCliProfiles.
 */
#include "state/agent_cli/agent_cli_profiles.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "services/connection/host_connection.h"
#include "state/connection/connection_manager.h"

namespace vessa {

namespace {

Task<std::shared_ptr<SshHandle>> readyHandleOf(std::shared_ptr<ConnectionManager> manager, std::string hostId) {
  auto connection = co_await manager->get(hostId);
  co_return co_await connection->readyHandle();
}

}  // namespace

Task<std::vector<AgentCliProfile>> readHostAgentCliProfiles(Ref ref, const std::string& hostId) {
  auto manager = ref.watch(connectionManagerProvider);
  auto service = ref.read(agentCliProfileServiceProvider);
  std::shared_ptr<HostConnection> connection;
  try {
    connection = co_await manager->get(hostId);
  } catch (const AppError& error) {
    logFailure("agent profiles", "reaching " + hostId, error.what());
    co_return std::vector<AgentCliProfile>{};
  }
  // The provider may have been disposed during the wait, and then no listener should be added.
  if (!ref.mounted()) co_return std::vector<AgentCliProfile>{};

  // Only a return to connected after a finished read reads again; the
  // connect this read waits for is not one.
  struct Watch {
    bool readFinished = false;
    ConnPhase phase;
  };
  // Shared because the listener can outlive this coroutine. It starts from the present phase, so
  // an already connected host has to drop first before it counts as coming back.
  auto watch = std::make_shared<Watch>(Watch{false, connection->currentState().phase});
  // The connection's own state holds the listener, so a strong pointer captured there would make a
  // cycle and keep the connection alive.
  std::weak_ptr<HostConnection> weakConnection = connection;
  auto listener = connection->state().addListener([ref, watch, weakConnection] {
    auto live = weakConnection.lock();
    if (!live) return;
    auto phase = live->currentState().phase;
    bool cameBack = phase == ConnPhase::connected && watch->phase != ConnPhase::connected;
    // Recorded on every change, also before the read has finished, so the next comparison is with
    // the latest phase.
    watch->phase = phase;
    if (cameBack && watch->readFinished && ref.mounted()) ref.invalidateSelf();
  });
  ref.onDispose([listener = std::move(listener)]() mutable { listener.remove(); });

  // A destructor sets the flag so that it happens on each way out: no handle, a finished read or
  // an exception. After a failed read, a reconnect can thus still start a new one.
  struct MarkFinished {
    std::shared_ptr<Watch> watch;
    ~MarkFinished() { watch->readFinished = true; }
  } markFinished{watch};
  auto handle = co_await connection->readyHandle();
  if (!handle) co_return std::vector<AgentCliProfile>{};
  co_return co_await service->read(std::move(handle));
}

Task<std::optional<std::string>> writeAgentCliProfiles(ProviderContainer& container, std::string hostId,
                                                       std::vector<AgentCliProfile> profiles) {
  try {
    auto manager = container.read(connectionManagerProvider);
    std::shared_ptr<SshHandle> handle;
    // The inner try turns an unreachable host into an empty handle, which then gives the same
    // answer as a connection that yields none. Errors of the write itself go to the outer catch
    // and come back as their own text.
    try {
      handle = co_await readyHandleOf(std::move(manager), hostId);
    } catch (const AppError& error) {
      logFailure("agent profiles", "reaching " + hostId, error.what());
    }
    if (!handle) co_return std::string("not connected");
    auto service = container.read(agentCliProfileServiceProvider);
    co_await service->write(std::move(handle), normalizeAgentCliProfiles(profiles));
    // Runs only after the write has succeeded; a failed one leaves the readers with the value they
    // have.
    container.invalidate(agentCliProfilesProvider(hostId));
  } catch (const std::exception&) {
    co_return errorMessage(std::current_exception());
  }
  co_return std::nullopt;
}

const Provider<const AgentCliProfileService> agentCliProfileServiceProvider(
    "agentCliProfileService", [](Ref) { return std::make_shared<const AgentCliProfileService>(); });
const ProviderFamily<FutureProvider<std::vector<AgentCliProfile>>, std::string> agentCliProfilesProvider(
    "agentCliProfiles", readHostAgentCliProfiles, {.retry = noRetryPolicy});

}  // namespace vessa
