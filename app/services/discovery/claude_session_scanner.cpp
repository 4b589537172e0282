/*
 * Lists Claude Code sessions on a host and turns chosen targets into session refs. Both steps send
 * one script through the SSH handle and parse its output on the shared worker pool. The handle is
 * held by reference across the await, so it has to outlive the remote run.
 */
#include "services/discovery/claude_session_scanner.h"

#include "core/io/sh_command.h"
#include "core/async/worker_pool.h"
#include "domain/discovery/agent_session_discovery.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

Task<std::optional<std::vector<ListedFile>>> listClaudeSessions(SshHandle& handle, ClaudeListingRequest request) {
  const std::string script = claudeListingCommand(request.projectPath, request.knownProjectPaths, request.profiles,
                                                  request.sinceSeconds);
  std::string output = co_await handle.run(shCommand(script));
  auto parse = [output = std::move(output)] { return parseClaudeListing(output); };
  co_return co_await WorkerPool::shared().run(std::move(parse));
}

Task<std::vector<AgentSessionRef>> fetchClaudeSessions(SshHandle& handle, std::vector<ClaudeFetchTarget> targets,
                                                       Instant now, bool exchangeProbe) {
  // With no targets the host is not contacted.
  if (targets.empty()) co_return std::vector<AgentSessionRef>{};
  const std::string script = claudeFetchSessionsCommand(targets, exchangeProbe);
  std::string output = co_await handle.run(shCommand(script));
  // The instant is copied in with the text, so parsing uses the caller's time however long the
  // script or the queue took.
  auto parse = [output = std::move(output), now]() -> std::vector<AgentSessionRef> {
    // A cut-off fetch would give refs built from partial sections.
    if (!hasExactMarkerLine(output, "###FETCH_OK")) return {};
    return parseClaudeDiscovery(output, now);
  };
  co_return co_await WorkerPool::shared().run(std::move(parse));
}

}  // namespace vessa
