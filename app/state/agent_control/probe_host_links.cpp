#include "state/agent_control/probe_host_links.h"

#include "core/base/log.h"
#include "services/connection/host_connection.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_handle.h"

namespace vessa {

ConnectionProbeHostLinks::ConnectionProbeHostLinks(std::shared_ptr<ConnectionManager> manager)
    : manager_(std::move(manager)) {}

Task<std::shared_ptr<SshHandle>> ConnectionProbeHostLinks::currentHandle(std::string hostId) {
  return currentHostHandle(manager_, std::move(hostId));
}

Task<std::shared_ptr<SshHandle>> ConnectionProbeHostLinks::readyHandle(std::string hostId) {
  auto manager = manager_;
  try {
    auto connection = co_await manager->get(hostId);
    if (!connection) co_return nullptr;
    co_return co_await connection->readyHandle();
  } catch (const AppError& error) {
    logFailure("agent control", "reaching " + hostId + " for a probe", error.what());
    co_return nullptr;
  }
}

}  // namespace vessa
