#include "services/host_sessions/host_session_registry_service.h"

#include "core/log.h"
#include "core/sh_command.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "domain/host_sessions/host_session_registry_commands.h"
#include "services/files/file_transfer_service.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

namespace {

Task<HostSessionRegistryPtr> readRegistry(std::shared_ptr<SshHandle> handle) {
  const std::string presence = co_await handle->run(shCommand(hostSessionRegistryPresenceCommand()));
  if (!hostSessionRegistryPresent(presence)) co_return emptyHostSessionRegistry();
  const Bytes bytes = co_await FileTransferService::downloadBytes(handle, kHostSessionRegistryMaxBytes,
                                                                  std::string(kHostSessionRegistryPath));
  const std::string text(bytes.begin(), bytes.end());
  if (decodeUtf8Lenient(text) != text) throw FormatError("host session registry is not UTF-8");
  auto registry = decodeHostSessionRegistry(text);
  co_return registry ? registry : emptyHostSessionRegistry();
}

Task<HostSessionRegistryPtr> mergeAndWrite(std::shared_ptr<SshHandle> handle, SessionIndexPtr index,
                                           std::string projectPath, std::vector<HostSessionStarMutation> mutations) {
  const HostSessionRegistryPtr current = co_await readRegistry(handle);
  const HostSessionRegistryPtr merged = mergeHostSessionRegistry(current, *index, projectPath, mutations);
  if (merged == current) co_return current;
  co_await FileTransferService::writeFileInPlace(handle, std::string(kHostSessionRegistryPath),
                                                 encodeHostSessionRegistry(*merged));
  co_await handle->run(shCommand(hostSessionRegistryModesCommand()));
  co_return merged;
}

}  // namespace

Task<HostSessionRegistryPtr> HostSessionRegistryService::read(std::shared_ptr<SshHandle> handle) const {
  co_return co_await readRegistry(std::move(handle));
}

Task<std::optional<std::int64_t>> HostSessionRegistryService::revision(std::shared_ptr<SshHandle> handle) const {
  co_return parseHostSessionRegistryRevision(co_await handle->run(shCommand(hostSessionRegistryRevisionCommand())));
}

Task<HostSessionRegistryPtr> HostSessionRegistryService::sync(std::shared_ptr<SshHandle> handle, SessionIndexPtr index,
                                                              std::string projectPath,
                                                              std::vector<HostSessionStarMutation> mutations) const {
  const std::string token = uuidV4();
  const std::string locked = co_await handle->run(shCommand(acquireHostSessionRegistryLockCommand(token)));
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
  } catch (const AppError& error) {
    // The lock turns stale after five minutes and is then cleared by the next taker.
    logFailure("host sessions", "releasing the registry lock", describeError(error));
  }
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

}  // namespace vessa
