/*
 * Reads, probes, hashes and writes files on a host, asking a stored resolver for that host's SSH
 * handle anew for each operation. Transfers go through FileTransferService and let its exceptions
 * reach the caller, while the time and hash queries run a shell command through answerOf, which
 * turns a failure into an empty answer. Only writes can ask for a liveness probe; two per-host
 * records, the last good write and the hosts whose write failed, decide when. The provider at the
 * end ties the resolver to the connection manager.
 */
#include "state/file_preview/editor_file_gateway.h"

#include <utility>

#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/io/sh_command.h"
#include "domain/file_preview/editor_file_scripts.h"
#include "domain/files/file_chunk_read.h"
#include "domain/files/file_transfer_errors.h"
#include "l10n/english_kept_texts.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/conn_state.h"
#include "services/connection/host_connection.h"
#include "state/connection/connection_manager.h"

namespace vessa {
namespace {

MonoTime monotonicNow() { return EventLoop::current().clock().monotonicNow(); }

}  // namespace

std::string editorGatewayMessageIn(const AppLocalizations& texts, std::string_view message) {
  // The one message of its own carries the connection's phase name.
  return rewordedFromEnglish(texts, message, &AppLocalizations::editorHostConnectionUnavailable)
      .value_or(std::string(message));
}

Task<std::shared_ptr<SshHandle>> resolveEditorHandle(std::shared_ptr<HostConnection> connection,
                                                     bool verifyLiveness) {
  std::shared_ptr<SshHandle> handle;
  // A null connection skips the wait and ends in the same throw as one that gave no handle; its
  // phase then reads "none".
  if (connection) handle = co_await connection->readyHandle(kReadyHandleTimeout, verifyLiveness);
  if (!handle) {
    const std::string phase = connection ? std::string(connPhaseName(connection->currentState().phase)) : "none";
    // The text has to come from the English entry that editorGatewayMessageIn matches against, or
    // the message would reach the user untranslated.
    throw FileTransferException(FileTransferErrorKind::notConnected,
                                englishAppLocalizations().editorHostConnectionUnavailable(phase));
  }
  co_return handle;
}

Task<Bytes> EditorFileGateway::readBytes(std::string hostId, std::int64_t maxBytes, std::string path) {
  auto handle = co_await resolve_(hostId, false);
  std::int64_t size = 0;
  // `size` lives in this coroutine's frame, so the reference stays valid while the download is
  // awaited. It stays 0 when no size is reported, which sends the read on to the hash check.
  std::function<void(std::int64_t)> onSize = [&size](std::int64_t reported) { size = reported; };
  Bytes bytes = co_await FileTransferService::downloadBytes(handle, maxBytes, path, std::move(onSize));
  // Only a file read in one chunk was read by the host in one go.
  if (size > 0 && size <= kFileChunkBytes) co_return bytes;
  std::optional<std::string> hostHash = co_await sha256(hostId, path);
  // sha256 gives none for a passing failure too, so it is asked once more. After two empty answers
  // the bytes are returned unchecked.
  if (!hostHash) hostHash = co_await sha256(hostId, path);
  if (hostHash && *hostHash != co_await FileTransferService::computeSha256(bytes)) {
    throw FileChunkException(FileChunkErrorKind::changed, path);
  }
  co_return bytes;
}

Task<Bytes> EditorFileGateway::readRange(std::string hostId, std::string path, std::int64_t expectedSize,
                                         std::int64_t length, TransferCancelTest isCancelled, Progress onProgress) {
  auto handle = co_await resolve_(hostId, false);
  co_return co_await FileTransferService::readRangeBytes(std::move(handle), std::move(path), expectedSize, length,
                                                         std::move(isCancelled), std::move(onProgress));
}

Task<std::int64_t> EditorFileGateway::probeSize(std::string hostId, std::string path) {
  auto handle = co_await resolve_(hostId, false);
  co_return co_await FileTransferService::probeSize(std::move(handle), std::move(path));
}

// A host command's answer read by `parse`; none for any failure.
template <class T>
Task<std::optional<T>> EditorFileGateway::answerOf(std::string hostId, std::string command,
                                                   std::optional<T> (*parse)(std::string_view), std::string what) {
  try {
    auto handle = co_await resolve_(hostId, false);
    // The handle, the command and the parser all run inside the try, so a failure in one of them
    // is logged and becomes none.
    co_return parse(co_await handle->run(shCommand(command)));
  } catch (...) {
    logFailure("editor files", what, std::current_exception());
  }
  co_return std::nullopt;
}

Task<std::optional<std::int64_t>> EditorFileGateway::statMtimeEpoch(std::string hostId, std::string path) {
  // The path is copied into the command and the log text and not moved, because the order in which
  // arguments are evaluated is not fixed.
  return answerOf<std::int64_t>(std::move(hostId), hostMtimeCommand(path), parseHostMtime, "reading the time of " + path);
}

Task<std::optional<std::string>> EditorFileGateway::sha256(std::string hostId, std::string path) {
  return answerOf<std::string>(std::move(hostId), hostSha256Command(path), parseHostSha256, "hashing " + path);
}

bool EditorFileGateway::writeNeedsLivenessCheck(const std::string& hostId) const {
  // A failed write outranks a recent good one: a write 5 s after a success still probes if another
  // failed in between.
  if (failedWrites_.contains(hostId)) return true;
  const auto last = lastWrite_.find(hostId);
  // The first write to a host probes as well. After a good write, one 29 s later skips the probe
  // and one at exactly 30 s does not.
  return last == lastWrite_.end() || monotonicNow() - last->second >= kEditorWriteFreshness;
}

Task<void> EditorFileGateway::writeBytes(Bytes bytes, std::optional<std::string> expectedSha256, std::string hostId,
                                         std::string path) {
  try {
    auto handle = co_await resolve_(hostId, writeNeedsLivenessCheck(hostId));
    co_await FileTransferService::writeFileInPlace(std::move(handle), std::move(bytes), std::move(path),
                                                   std::move(expectedSha256));
  } catch (...) {
    // Any failure marks the host, a hash conflict as much as a lost link, and the mark stays until
    // a write succeeds.
    failedWrites_.insert(hostId);
    throw;
  }
  // The time is taken after the write has completed, so a long transfer does not use up its own
  // freshness window.
  lastWrite_[hostId] = monotonicNow();
  failedWrites_.erase(hostId);
}

const Provider<EditorFileGateway> editorFileGatewayProvider("editorFileGateway", [](Ref ref) {
  auto manager = ref.read(connectionManagerProvider);
  return std::make_shared<EditorFileGateway>(
      [manager](std::string hostId, bool verifyLiveness) -> Task<std::shared_ptr<SshHandle>> {
        auto connection = co_await manager->get(hostId);
        co_return co_await resolveEditorHandle(std::move(connection), verifyLiveness);
      });
});

}  // namespace vessa
