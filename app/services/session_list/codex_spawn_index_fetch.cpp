#include "services/session_list/codex_spawn_index_fetch.h"

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/io/sh_command.h"

namespace vessa {

namespace {

// A fetch that never ended would hold the host's single flight for good, so
// it has the limit its callers wait with.
constexpr Duration kFetchTimeLimit = seconds(45);

Task<std::string> runHolding(std::shared_ptr<SshHandle> handle) {
  co_return co_await handle->run(shCommand(codexSpawnIndexCommand()));
}

Task<CodexSpawnIndex> fetchIndex(std::shared_ptr<SshHandle> handle) {
  const std::string output = co_await withTimeout(runHolding(handle), kFetchTimeLimit, "codex spawn index");
  auto index = parseCodexSpawnIndex(output);
  if (!index) throw FormatError("the codex spawn index ended without its end marker");
  co_return std::move(*index);
}

}  // namespace

Task<std::optional<CodexSpawnIndex>> CodexSpawnIndexFetcher::fetch(std::shared_ptr<SshHandle> handle,
                                                                   std::string hostId) {
  // Named, not a temporary of the await: GCC destroys those twice.
  const std::function<Task<CodexSpawnIndex>()> start = [handle] { return fetchIndex(handle); };
  try {
    co_return co_await fetches_.run(hostId, start);
  } catch (const AppError& error) {
    logFailure("session runtime", "codex spawn index of " + hostId, error.what());
    co_return std::nullopt;
  }
}

}  // namespace vessa
