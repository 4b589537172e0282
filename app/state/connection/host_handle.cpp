#include "state/connection/host_handle.h"

#include "core/base/log.h"
#include "services/connection/host_connection.h"
#include "state/connection/connection_manager.h"

namespace vessa {

Task<std::shared_ptr<SshHandle>> currentHostHandle(std::shared_ptr<ConnectionManager> manager, std::string hostId) {
  try {
    auto connection = co_await manager->get(hostId);
    co_return connection ? connection->currentHandle() : nullptr;
  } catch (const AppError& error) {
    logFailure("agent control", "reaching " + hostId, error.what());
    co_return nullptr;
  }
}

}  // namespace vessa
