#include "services/host_sessions/tmux_listing.h"

#include "core/io/sh_command.h"

namespace vessa {

Task<DiscoveryResult> TmuxService::discover(std::shared_ptr<SshHandle> handle,
                                            std::vector<ProjectConfig> projects) const {
  auto output = co_await handle->run(shCommand(tmuxListingCommand()));
  co_return readDiscoveryOutput(output, projects);
}

}  // namespace vessa
