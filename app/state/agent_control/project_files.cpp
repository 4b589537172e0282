#include "state/agent_control/project_files.h"

#include "core/io/sh_command.h"
#include "core/async/timer.h"
#include "domain/agent_control/project_files_command.h"
#include "services/ssh/ssh_handle.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_handle.h"

namespace vessa {

Task<std::vector<std::string>> readProjectFiles(Ref ref, const ProjectFilesKey& key) {
  if (key.path.empty()) co_return std::vector<std::string>{};
  auto link = std::make_shared<KeepAliveLink>(ref.keepAlive());
  auto release = std::make_shared<Timer>(Timer::oneShot(minutes(10), [link] { link->close(); }));
  ref.onDispose([release] { release->cancel(); });
  auto handle = co_await currentHostHandle(ref.watch(connectionManagerProvider), key.hostId);
  if (!handle) co_return std::vector<std::string>{};
  co_return parseProjectFiles(co_await handle->run(shCommand(projectFilesCommand(key.path))));
}

const ProviderFamily<FutureProvider<std::vector<std::string>>, ProjectFilesKey> projectFilesProvider(
    "projectFiles", readProjectFiles, {.autoDispose = true, .retry = noRetryPolicy});

}  // namespace vessa
