/*
 * Finds a host's home directory by running a script over its SSH connection, and shares the answer
 * per host through an auto-disposed provider. `readHostHome` does the reading, and
 * `hostHomeWithin` waits for it up to a limit. In both, an `AppError` is logged and becomes none;
 * other exceptions pass through.
 */
#include "state/host_setup/host_home.h"

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "core/io/sh_command.h"
#include "domain/host_setup/host_home.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/connection/connection_manager.h"

namespace vessa {

Task<std::optional<std::string>> readHostHome(Ref ref, const std::string& hostId) {
  auto manager = ref.read(connectionManagerProvider);
  std::optional<std::string> home;
  try {
    auto connection = co_await manager->get(hostId);
    std::shared_ptr<SshHandle> handle;
    // Without a connection or a handle no command runs, and the home stays none.
    if (connection) handle = co_await connection->readyHandle();
    if (handle) home = parseHostHome(co_await handle->run(shCommand(hostHomeScript())));
  } catch (const AppError& error) {
    logFailure("host setup", "reading the home of " + hostId, error.what());
  }
  // Only a home that was found is kept. A none may be disposed of, so a later request reads again.
  if (home) (void)ref.keepAlive();
  co_return home;
}

Task<std::optional<std::string>> hostHomeWithin(ProviderContainer& container, std::string hostId, Duration limit) {
  // Held while waiting: the home is fetched for whoever asks next, too.
  auto keep = container.listen(hostHomeProvider(hostId), [](const auto&, const auto&) {});
  std::optional<std::string> home;
  try {
    home = co_await withTimeout(container.read(hostHomeProvider(hostId).future()), limit, "host home");
  } catch (const AppError& error) {
    logFailure("host setup", "home of " + hostId, error.what());
  }
  co_return home;
}

// A failed read is not repeated on its own.
const ProviderFamily<FutureProvider<std::optional<std::string>>, std::string> hostHomeProvider(
    "hostHome", readHostHome, {.autoDispose = true, .retry = noRetryPolicy});

}  // namespace vessa
