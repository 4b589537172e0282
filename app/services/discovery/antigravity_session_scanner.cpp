/*
 * Lists Antigravity sessions on a host and fetches the chosen ones in two separate round trips.
 * Each step builds a shell script from its arguments, awaits its output through the SSH handle and
 * parses that text on the shared worker pool, which keeps the parsing off the awaiting coroutine's
 * thread.
 */
#include "services/discovery/antigravity_session_scanner.h"

#include "core/io/sh_command.h"
#include "core/async/worker_pool.h"
#include "domain/discovery_antigravity/antigravity_session_discovery.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

Task<std::optional<std::vector<ListedFile>>> listAntigravitySessions(SshHandle& handle,
                                                                     AntigravityListingRequest request) {
  const std::string script = antigravityListingCommand(request.projectPath, request.nestedPaths, request.sinceEpochS);
  std::string output = co_await handle.run(shCommand(script));
  // The closure owns the text, because the job runs on another thread.
  auto parse = [output = std::move(output)] { return parseAntigravityListing(output); };
  co_return co_await WorkerPool::shared().run(std::move(parse));
}

Task<std::vector<AgentSessionRef>> fetchAntigravitySessions(SshHandle& handle, std::vector<ListedFile> entries,
                                                            std::string projectPath) {
  // Nothing to fetch ends here, before a script is built or the host is contacted.
  if (entries.empty()) co_return std::vector<AgentSessionRef>{};
  const std::string script = antigravityFetchSessionsCommand(entries);
  std::string output = co_await handle.run(shCommand(script));
  auto parse = [output = std::move(output), projectPath = std::move(projectPath)] {
    return parseAntigravityFetchedSessions(output, projectPath);
  };
  co_return co_await WorkerPool::shared().run(std::move(parse));
}

}  // namespace vessa
