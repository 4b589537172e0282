/*
 * Discovers a project's Grok sessions with a single script, whose output is parsed on the shared
 * worker pool.
 */
#include "services/discovery/grok_session_scanner.h"

#include "core/io/sh_command.h"
#include "core/async/worker_pool.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

Task<std::optional<GrokSessionDiscovery>> discoverGrokSessions(SshHandle& handle, GrokDiscoveryRequest request,
                                                               Instant now) {
  const std::string script = grokDiscoveryCommand(request.projectPath, request.exchangeProbe);
  std::string output = co_await handle.run(shCommand(script));
  // The script gets only the project path and the probe flag; the excluded paths are applied
  // through the parser, so the request travels with the text.
  auto parse = [output = std::move(output), request = std::move(request), now] {
    return parseGrokDiscovery(output, request.projectPath, request.excludedPaths, now);
  };
  co_return co_await WorkerPool::shared().run(std::move(parse));
}

}  // namespace vessa
