#include "services/host_sessions/host_session_registry_service.h"

#include "core/base/log.h"
#include "core/io/sh_command.h"
#include "core/text/utf8.h"
#include "core/text/uuid.h"
#include "core/async/worker_pool.h"
#include "domain/host_sessions/host_session_registry_commands.h"
#include "services/files/file_transfer_service.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

namespace {

HostSessionRegistryUnsafeError unsafeFolder() {
  return HostSessionRegistryUnsafeError("Host session registry folder is not a private folder of this user");
}

// None when the host has no registry file.
Task<std::optional<Bytes>> downloadRegistry(std::shared_ptr<SshHandle> handle) {
  const std::string presence = co_await handle->run(shCommand(hostSessionRegistryPresenceCommand()));
  if (!hostSessionRegistryPresent(presence)) co_return std::nullopt;
  co_return co_await FileTransferService::downloadBytes(handle, kHostSessionRegistryMaxBytes,
                                                        std::string(kHostSessionRegistryPath));
}

HostSessionRegistryPtr decodeRegistryBytes(const std::optional<Bytes>& bytes) {
  if (!bytes) return emptyHostSessionRegistry();
  const std::string text(bytes->begin(), bytes->end());
  if (decodeUtf8Lenient(text) != text) throw FormatError("host session registry is not UTF-8");
  auto registry = decodeHostSessionRegistry(text);
  return registry ? registry : emptyHostSessionRegistry();
}

struct MergeOutcome {
  HostSessionRegistryPtr read;
  HostSessionRegistryPtr merged;
  // Empty when the merge changed nothing.
  std::string text;
};

// The file may run to 64 MiB: it is decoded, merged and encoded on a worker.
Task<MergeOutcome> mergeOnWorker(std::optional<Bytes> bytes, SessionIndexPtr index, std::string projectPath,
                                 std::vector<HostSessionStarMutation> mutations) {
  auto job = [bytes = std::move(bytes), index = std::move(index), projectPath = std::move(projectPath),
              mutations = std::move(mutations)]() {
    MergeOutcome outcome;
    outcome.read = decodeRegistryBytes(bytes);
    outcome.merged = mergeHostSessionRegistry(outcome.read, *index, projectPath, mutations);
    if (outcome.merged != outcome.read) outcome.text = encodeHostSessionRegistry(*outcome.merged);
    return outcome;
  };
  co_return co_await WorkerPool::shared().run(std::move(job));
}

Task<HostSessionRegistryPtr> mergeAndWrite(std::shared_ptr<SshHandle> handle, SessionIndexPtr index,
                                           std::string projectPath, std::vector<HostSessionStarMutation> mutations) {
  auto bytes = co_await downloadRegistry(handle);
  MergeOutcome outcome =
      co_await mergeOnWorker(std::move(bytes), std::move(index), std::move(projectPath), std::move(mutations));
  if (outcome.merged == outcome.read) co_return outcome.read;
  const RunWithInputResult written =
      co_await handle->runWithInput(shCommand(hostSessionRegistryWriteCommand()), std::move(outcome.text));
  if (hostSessionRegistryFolderUnsafe(written.stdoutText)) throw unsafeFolder();
  if (!hostSessionRegistryWritten(written.stdoutText)) {
    throw FileTransferException(FileTransferErrorKind::unknown,
                                "writing the host session registry failed" +
                                    (written.stderrText.empty() ? std::string() : ": " + written.stderrText));
  }
  co_return outcome.merged;
}

}  // namespace

Task<HostSessionRegistryPtr> HostSessionRegistryService::read(std::shared_ptr<SshHandle> handle) const {
  auto bytes = co_await downloadRegistry(std::move(handle));
  auto job = [bytes = std::move(bytes)]() { return decodeRegistryBytes(bytes); };
  co_return co_await WorkerPool::shared().run(std::move(job));
}

Task<std::optional<std::int64_t>> HostSessionRegistryService::revision(std::shared_ptr<SshHandle> handle) const {
  co_return parseHostSessionRegistryRevision(co_await handle->run(shCommand(hostSessionRegistryRevisionCommand())));
}

Task<HostSessionRegistryPtr> HostSessionRegistryService::sync(std::shared_ptr<SshHandle> handle, SessionIndexPtr index,
                                                              std::string projectPath,
                                                              std::vector<HostSessionStarMutation> mutations) const {
  const std::string token = uuidV4();
  const std::string locked = co_await handle->run(shCommand(acquireHostSessionRegistryLockCommand(token)));
  if (hostSessionRegistryFolderUnsafe(locked)) throw unsafeFolder();
  if (!hostSessionRegistryLocked(locked)) throw HostSessionRegistryBusyError("Host session registry is busy");

  HostSessionRegistryPtr result;
  std::exception_ptr failure;
  try {
    result = co_await mergeAndWrite(handle, std::move(index), std::move(projectPath), std::move(mutations));
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    co_await handle->run(shCommand(releaseHostSessionRegistryLockCommand(token)));
  } catch (...) {
    // Whatever failed, the lock turns stale after five minutes and is then
    // cleared by the next taker; the sync's own outcome is what counts.
    logFailure("host sessions", "releasing the registry lock", std::current_exception());
  }
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

}  // namespace vessa
