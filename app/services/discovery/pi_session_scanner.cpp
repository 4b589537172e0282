#include "services/discovery/pi_session_scanner.h"

#include "core/sh_command.h"
#include "core/worker_pool.h"
#include "domain/discovery/pi_session_discovery.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

Task<std::optional<std::vector<ListedFile>>> listPiSessions(SshHandle& handle, PiListingRequest request) {
  const std::string script =
      piListingCommand(request.excludedPaths, request.profiles, request.projectPath, request.sinceEpochS);
  std::string output = co_await handle.run(shCommand(script));
  auto parse = [output = std::move(output), request = std::move(request)] {
    return parsePiListing(output, request.projectPath, request.excludedPaths);
  };
  co_return co_await WorkerPool::shared().run(std::move(parse));
}

Task<std::vector<AgentSessionRef>> fetchPiSessions(SshHandle& handle, std::vector<ListedFile> entries,
                                                   bool exchangeProbe) {
  if (entries.empty()) co_return std::vector<AgentSessionRef>{};
  const std::string script = piFetchSessionsCommand(entries, exchangeProbe);
  std::string output = co_await handle.run(shCommand(script));
  auto parse = [output = std::move(output)] { return parsePiFetchedSessions(output); };
  co_return co_await WorkerPool::shared().run(std::move(parse));
}

}  // namespace vessa
