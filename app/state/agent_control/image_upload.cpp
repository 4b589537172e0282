#include "state/agent_control/image_upload.h"

#include <memory>
#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "core/io/sh_command.h"
#include "domain/agent_control/image_upload.h"
#include "services/connection/host_connection.h"
#include "services/files/file_transfer_service.h"
#include "state/connection/connection_manager.h"
#include "state/diagnostics/client_events.h"

namespace vessa {
namespace {

using Handle = std::shared_ptr<SshHandle>;
using Progress = std::function<void(std::size_t, std::size_t)>;

MonoTime monoNow() { return EventLoop::current().clock().monotonicNow(); }

std::int64_t millisSince(MonoTime start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(monoNow() - start).count();
}

// A retry cannot fix these.
bool isFinal(const FileTransferException& error) {
  switch (error.transferKind()) {
    case FileTransferErrorKind::noDecoder:
    case FileTransferErrorKind::notWritable:
    case FileTransferErrorKind::cancelled:
    case FileTransferErrorKind::notConnected:
      return true;
    default:
      return false;
  }
}

struct Upload {
  std::shared_ptr<HostConnection> connection;
  std::shared_ptr<ClientEvents> events;
  ImageUploadRequest request;
  std::string stamp;
  std::string fileName;
};

// None when the target folder cannot be named.
Task<std::optional<std::string>> attempt(const Upload& upload, Handle handle, int retryCount, std::int64_t readyMs,
                                         Progress onProgress) {
  std::string printedHome;
  if (!upload.request.projectPath || upload.request.projectPath->empty()) {
    printedHome = co_await handle->run(shCommand("printf '%s' \"$HOME\""));
  }
  const auto directory = uploadImageDirectory(upload.request.projectPath, printedHome);
  if (!directory) {
    logFailure("agent control", "image upload to " + upload.request.hostId, "the host's home is not absolute");
    co_return std::nullopt;
  }
  UploadOptions options{
      .isCancelled = upload.request.isCancelled,
      .onProgress = std::move(onProgress),
      .onTelemetry =
          [events = upload.events, readyMs](const UploadTransferMetrics& telemetry) {
            spawn(events->log("upload_transfer", Json{{"ready_handle_ms", readyMs},
                                                      {"upload_mode", uploadModeName(telemetry.mode)},
                                                      {"bytes", telemetry.sizeBucket},
                                                      {"data_ms", telemetry.dataMs},
                                                      {"retry_count", telemetry.retryCount}}),
                  "upload telemetry");
          },
      .resumeStamp = upload.stamp,
      .retryCount = retryCount};
  co_return co_await FileTransferService::uploadBytesToHost(std::move(handle), upload.request.bytes, *directory,
                                                            upload.fileName, std::move(options));
}

// The first current handle that is not `failed`, after closing `failed` and
// asking for a reconnect; none after 35 s.
Task<Handle> waitReplacementHandle(std::shared_ptr<HostConnection> connection, Handle failed) {
  const auto replacement = [connection, failed]() -> Handle {
    auto current = connection->currentHandle();
    return current && current != failed ? current : nullptr;
  };
  if (auto ready = replacement()) co_return ready;
  Completer<Handle> arrived;
  auto listening = connection->state().addListener([arrived, replacement] {
    if (auto ready = replacement()) arrived.tryComplete(ready);
  });
  if (auto ready = replacement()) co_return ready;
  if (connection->currentHandle() == failed) failed->close();
  connection->retryNow("upload", std::nullopt);
  CancellationSource stopTimer;
  const std::size_t first =
      co_await firstOf(arrived.future(), sleep(kUploadReplacementWait, stopTimer.token()).start());
  stopTimer.cancel();
  if (first != 0) co_return nullptr;
  co_return arrived.future().value();
}

Task<std::optional<std::string>> uploadOverSsh(const Upload& upload, Handle handle, std::int64_t readyMs) {
  auto filter = std::make_shared<MonotonicProgress>();
  const Progress forward = [filter, onProgress = upload.request.onProgress](std::size_t sent, std::size_t total) {
    if (onProgress && filter->accept(sent)) onProgress(sent, total);
  };
  const UploadCancelTest& isCancelled = upload.request.isCancelled;
  for (int n = 0;; ++n) {
    std::exception_ptr failure;
    try {
      co_return co_await attempt(upload, handle, n, readyMs, forward);
    } catch (const FileTransferException& error) {
      if (isFinal(error)) throw;
      failure = std::current_exception();
    } catch (const AppError&) {
      failure = std::current_exception();
    }
    if (n + 1 >= kUploadAttempts) {
      if (errorAs<FileTransferException>(failure)) std::rethrow_exception(failure);
      // A link that broke every time: callers read every failure as a transfer's.
      throw FileTransferException(FileTransferErrorKind::unknown,
                                  "image upload to " + upload.request.hostId + " failed: " + errorMessage(failure));
    }
    logFailure("agent control", "image upload attempt " + std::to_string(n + 1) + " to " + upload.request.hostId,
               describeError(failure));
    throwIfUploadCancelled(isCancelled);
    const MonoTime waitStarted = monoNow();
    auto replacement = co_await raceCancel(waitReplacementHandle(upload.connection, handle).start(), isCancelled);
    if (!replacement) co_return std::nullopt;
    readyMs = millisSince(waitStarted);
    co_await raceCancel(sleep(uploadBackoff(n)).start(), isCancelled);
    throwIfUploadCancelled(isCancelled);
    handle = std::move(replacement);
  }
}

// This computer's own link fails for other reasons than a network; one
// more try on a fresh handle is enough.
Task<std::optional<std::string>> uploadLocally(const Upload& upload, Handle handle, std::int64_t readyMs) {
  const UploadCancelTest& isCancelled = upload.request.isCancelled;
  std::exception_ptr failure;
  bool transferFailure = false;
  try {
    co_return co_await attempt(upload, handle, 0, readyMs, upload.request.onProgress);
  } catch (const FileTransferException& error) {
    if (isFinal(error) || (isCancelled && isCancelled())) throw;
    failure = std::current_exception();
    transferFailure = true;
  } catch (const AppError&) {
    failure = std::current_exception();
  }
  if (!transferFailure) {
    throwIfUploadCancelled(isCancelled);
    co_await raceCancel(sleep(std::chrono::milliseconds(500)).start(), isCancelled);
    throwIfUploadCancelled(isCancelled);
  }
  const MonoTime waitStarted = monoNow();
  auto again = co_await raceCancel(upload.connection->readyHandle().start(), isCancelled);
  if (!again) std::rethrow_exception(failure);
  throwIfUploadCancelled(isCancelled);
  co_return co_await attempt(upload, again, 1, millisSince(waitStarted), upload.request.onProgress);
}

}  // namespace

void throwIfUploadCancelled(const UploadCancelTest& isCancelled) {
  if (isCancelled && isCancelled()) {
    throw FileTransferException(FileTransferErrorKind::cancelled, "image upload cancelled");
  }
}

namespace detail {
Task<std::size_t> firstOfWorkOrPoll(FutureBase work, CancellationToken stop) {
  std::vector<FutureBase> racing;
  racing.push_back(std::move(work));
  racing.push_back(FutureBase(sleep(kUploadCancelPoll, std::move(stop)).start()));
  co_return co_await firstOf(std::move(racing));
}
}  // namespace detail

Task<std::optional<std::string>> uploadImageToHost(ProviderContainer& container, ImageUploadRequest request) {
  // Before the connection, so that nothing reaches for the host in vain.
  if (request.bytes.empty()) co_return std::nullopt;
  auto connection = co_await container.read(connectionManagerProvider)->get(request.hostId);
  const std::int64_t stamp = EventLoop::current().clock().now().millisecondsSinceEpoch();
  Upload upload{.connection = connection,
                .events = container.read(clientEventsProvider),
                .stamp = std::to_string(stamp),
                .fileName = uploadImageFileName(request.prefix, stamp, uploadImageExtension(request.extension))};
  upload.request = std::move(request);
  const MonoTime waitStarted = monoNow();
  auto handle = co_await raceCancel(connection->readyHandle().start(), upload.request.isCancelled);
  if (!handle) co_return std::nullopt;
  const std::int64_t readyMs = millisSince(waitStarted);
  throwIfUploadCancelled(upload.request.isCancelled);
  if (handle->kind() == SshHandleKind::session) co_return co_await uploadOverSsh(upload, std::move(handle), readyMs);
  co_return co_await uploadLocally(upload, std::move(handle), readyMs);
}

}  // namespace vessa
