/*
 * Finds Codex sessions on a host in one of two ways: a listing followed by a fetch of chosen
 * thread ids, or a single scan. Each sends one script through the SSH handle and parses the answer
 * on the shared worker pool. The fetch result tells its caller when to turn to the scan.
 */
#include "services/discovery/codex_session_scanner.h"

#include "core/io/sh_command.h"
#include "core/async/worker_pool.h"
#include "domain/discovery_codex/codex_rollout_files.h"
#include "domain/discovery_codex/codex_session_discovery.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

Task<std::optional<std::vector<ListedFile>>> listCodexSessions(SshHandle& handle, CodexDiscoveryRequest request) {
  const std::string script =
      codexListingCommand(request.projectPath, request.excludedPaths, std::nullopt, request.profiles);
  std::string output = co_await handle.run(shCommand(script));
  auto parse = [output = std::move(output)] { return parseCodexListing(output); };
  co_return co_await WorkerPool::shared().run(std::move(parse));
}

Task<CodexFetchResult> fetchCodexSessions(SshHandle& handle, CodexDiscoveryRequest request,
                                          std::vector<std::string> threadIds) {
  // No ids gives no refs and leaves noSqlite false, so an empty request does not send the caller
  // to the scan.
  if (threadIds.empty()) co_return CodexFetchResult{};
  const std::string script = codexFetchSessionsCommand(request.projectPath, threadIds, request.excludedPaths,
                                                       request.profiles, request.exchangeProbe);
  std::string output = co_await handle.run(shCommand(script));
  auto parse = [output = std::move(output)]() -> CodexFetchResult {
    // Tested first, so this marker decides the result even if the text holds the other one too.
    if (output.find(kCodexNoSqliteMarker) != std::string::npos) return CodexFetchResult{.noSqlite = true};
    // An unfinished fetch also gives no refs, but with noSqlite false, which keeps it apart from a
    // missing database.
    if (output.find(kCodexOkMarker) == std::string::npos) return {};
    return CodexFetchResult{.refs = parseCodexSqliteDiscovery(output)};
  };
  co_return co_await WorkerPool::shared().run(std::move(parse));
}

Task<std::vector<AgentSessionRef>> scanCodexSessions(SshHandle& handle, CodexDiscoveryRequest request) {
  const std::string script = codexScanDiscoveryCommand(request.profiles, request.exchangeProbe);
  std::string output = co_await handle.run(shCommand(script));
  // The scan command is given no project, so the project and excluded paths go to the parser
  // instead. The request is moved only now, after the command was built from it.
  auto parse = [output = std::move(output), request = std::move(request)] {
    return parseCodexScanDiscovery(output, request.projectPath, request.excludedPaths);
  };
  co_return co_await WorkerPool::shared().run(std::move(parse));
}

}  // namespace vessa
