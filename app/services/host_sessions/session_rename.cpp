#include "services/host_sessions/session_rename.h"

#include <chrono>

#include "core/async/async.h"
#include "domain/host_sessions/session_rename.h"

namespace vessa {
namespace {

// The Codex app server gets 15 seconds per request, four requests and its
// shutdown: the limit covers them with room to spare.
constexpr auto kRenameTimeLimit = std::chrono::seconds(75);

// Holds the handle: a run that timed out goes on until the host ends it.
Task<std::string> runHolding(std::shared_ptr<SshHandle> handle, std::string command) {
  co_return co_await handle->run(std::move(command));
}

}  // namespace

Task<std::string> renameNativeSession(std::shared_ptr<SshHandle> handle, AgentSessionRef session,
                                      std::string title) {
  const std::string validated = validateSessionTitle(title);
  std::string command = renameSessionCommand(session, validated);
  const std::string output =
      co_await withTimeout(runHolding(std::move(handle), std::move(command)), kRenameTimeLimit, "session rename");
  co_return confirmedRenameTitle(output, validated);
}

}  // namespace vessa
