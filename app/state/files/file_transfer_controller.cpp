/*
 * Runs one upload or download at a time and publishes its course as a FileTransferState. Both
 * check that nothing is running, get any confirmation, clear the cancel flag, enter the started
 * state and wait for the host's handle; the service then moves the bytes while progress updates
 * the figures. The result goes through settle as completed, failed with a message, or the empty
 * state after a cancel. Other calls can come in during a wait, so the start conditions are tested
 * again after it.
 */
#include "state/files/file_transfer_controller.h"

#include <exception>
#include <utility>

#include "core/base/log.h"
#include "domain/files/human_bytes.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/conn_state.h"
#include "services/connection/host_connection.h"
#include "services/files/file_transfer_service.h"
#include "services/web_preview/download_sink.h"
#include "state/connection/connection_manager.h"
#include "state/hosts/hosts_provider.h"

namespace vessa {
namespace {

// Well above one chunk and one block, so the upload never waits on its own
// read, and far below a file worth asking about.
constexpr std::int64_t kUploadReadAheadBytes = 4 * std::int64_t(kPickedFileChunkBytes);

// `hostId` is held by reference across the waits, so the caller must keep its string alive until
// this finishes; upload and download do so by awaiting it at once with their own copy.
Task<std::shared_ptr<SshHandle>> readyHandleFor(ProviderContainer& container, const std::string& hostId) {
  auto connection = co_await container.read(connectionManagerProvider)->get(hostId);
  auto handle = co_await connection->readyHandle();
  if (!handle) {
    // Thrown as a FileTransferException so that the callers' transfer branch finds the
    // not-connected words; the phase stays in the exception and is not part of the user's message.
    throw FileTransferException(FileTransferErrorKind::notConnected,
                                "Host connection unavailable (phase: " +
                                    std::string(connPhaseName(connection->currentState().phase)) + ")");
  }
  co_return handle;
}

// Anything but a clear yes stops the transfer.
Task<bool> confirmed(const TransferConfirm& confirm, std::int64_t size) {
  // No `confirm` means no question. The limit itself passes unasked: 5242880 bytes go straight on,
  // 5242881 ask.
  if (!confirm || size <= kRelayConfirmAboveBytes) co_return true;
  co_return co_await confirm(size);
}

}  // namespace

std::optional<std::string> fileTransferErrorMessage(const AppLocalizations& texts, FileTransferErrorKind kind) {
  switch (kind) {
    case FileTransferErrorKind::noDecoder:
      return std::string(texts.commonHostNeedsOpensslTransfer());
    case FileTransferErrorKind::notWritable:
      return std::string(texts.commonTWriteFolder());
    case FileTransferErrorKind::verify:
      return std::string(texts.commonTransferFailedBecauseFile());
    case FileTransferErrorKind::cancelled:
      // The callers turn this missing message into the empty state, which is how a cancel ends
      // without words.
      return std::nullopt;
    case FileTransferErrorKind::notConnected:
      return std::string(texts.sessionHostNotConnected());
    case FileTransferErrorKind::conflict:
      return std::string(texts.commonFileChangedHost());
    case FileTransferErrorKind::unknown:
      break;
  }
  return std::string(texts.commonTransferFailed());
}

std::string fileChunkErrorMessage(const AppLocalizations& texts, FileChunkErrorKind kind) {
  switch (kind) {
    case FileChunkErrorKind::notFound:
      return std::string(texts.commonFileNotFound());
    case FileChunkErrorKind::notFile:
      return std::string(texts.commonItemIsnTFile2());
    case FileChunkErrorKind::denied:
      return std::string(texts.commonPermissionDenied());
    case FileChunkErrorKind::changed:
      return std::string(texts.commonFileChangedDuringTransfer());
    case FileChunkErrorKind::malformed:
      break;
  }
  return std::string(texts.commonDownloadFailed2());
}

LargeRelayTransferTexts largeRelayTransferTexts(const AppLocalizations& texts, const std::string& action,
                                                std::int64_t size) {
  const auto written = humanBytes(size, texts.localeName());
  // The limit belongs to the milder text: 52428800 bytes get the plain question, one byte more the
  // warning of slowness.
  return {texts.commonOverRelay(action), size <= kRelaySlowAboveBytes
                                             ? texts.commonFileUseRelayContinue(written, action)
                                             : texts.commonFileOverRelaySlow(written, action)};
}

bool hostReachedOverRelay(ProviderContainer& container, const std::string& hostId) {
  const auto hosts = container.read(hostsProvider);
  const auto* listed = hosts.valueOrNull();
  if (listed == nullptr) return false;
  for (const auto& host : *listed) {
    if (host.id == hostId) return host.transport == HostTransport::cloudflare;
  }
  return false;
}

std::function<bool()> FileTransferController::cancelTest() {
  // The weak pointer keeps a test held by the service from prolonging the controller's life; once
  // the controller is gone, the test answers as cancelled.
  return [weak = weak_from_this()] {
    auto self = weak.lock();
    return !self || self->cancelRequested_;
  };
}

// Replaces the whole state, and unlike progress does so during a cancel as well; otherwise a
// cancelled transfer would stay running for good.
void FileTransferController::settle(FileTransferState next) {
  // The container may have gone while the host answered.
  if (!ref().mounted()) return;
  setState(std::move(next));
}

void FileTransferController::progress(std::int64_t done, std::int64_t total) {
  if (!ref().mounted()) return;
  const auto& current = state();
  // Also drops a late figure that arrives after the transfer has settled, so it cannot alter the
  // finished state.
  if (!current.running() || current.canceling) return;
  setState(current.copyWith(std::nullopt, done, total));
}

Task<void> FileTransferController::upload(TransferConfirm confirm, std::string directory, std::string hostId,
                                          std::shared_ptr<const AppLocalizations> texts,
                                          std::function<void()> afterSuccess, PickOneFile pick) {
  // Looks idle but keeps the controller alive across every wait below, where members are still
  // used.
  auto self = shared_from_this();
  if (state().running()) co_return;
  std::optional<PickedFile> picked;
  try {
    picked = co_await pick();
  } catch (const AppError&) {
    // A chooser that fails with an AppError is logged and then treated like one the user closed:
    // `picked` stays empty and the state is untouched.
    logFailure("files", "picking a file to upload", std::current_exception());
  }
  if (!picked || !ref().mounted() || state().running()) co_return;
  // The question can stay open for long, so another transfer may have started meanwhile. No wait
  // lies between this test and setState, which keeps two uploads from both getting through. The
  // mounted test comes before state() is read.
  if (!co_await confirmed(confirm, picked->size) || !ref().mounted() || state().running()) co_return;
  // A flag left from an earlier cancel would make cancelTest stop the new transfer at once.
  cancelRequested_ = false;
  setState(FileTransferState::started(FileTransferKind::upload, picked->name, picked->size));
  std::exception_ptr failure;
  try {
    auto& container = ref().container();
    auto handle = co_await readyHandleFor(container, hostId);
    // Shared by the file reader and the progress callback: bytes reported as sent let the reader
    // go on, which bounds how much of the file waits in memory.
    auto gate = std::make_shared<ReadAheadGate>(kUploadReadAheadBytes);
    StreamUploadOptions options;
    options.isCancelled = cancelTest();
    options.onProgress = [weak = weak_from_this(), gate](std::size_t sent, std::size_t total) {
      // Called outside the weak check, so the reader is still released when the controller is gone
      // or its figures are frozen by a cancel.
      gate->taken(static_cast<std::int64_t>(sent));
      if (auto live = weak.lock()) live->progress(static_cast<std::int64_t>(sent), static_cast<std::int64_t>(total));
    };
    auto stream = picked->openStream ? picked->openStream(gate)
                                     : readLocalFileChunks(picked->path.value_or(""), kPickedFileChunkBytes, gate);
    co_await FileTransferService::uploadStreamToHost(std::move(handle), directory, picked->name, picked->size,
                                                     std::move(stream), std::move(options));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    // Runs before settle, so the callback still finds the transfer marked as running.
    if (afterSuccess && ref().mounted()) afterSuccess();
    settle(FileTransferState::completedWith(texts->commonUploaded(picked->name)));
    co_return;
  }
  if (const auto* transfer = errorAs<FileTransferException>(failure)) {
    const auto message = fileTransferErrorMessage(*texts, transfer->transferKind());
    settle(message ? FileTransferState::failedWith(*message) : FileTransferState{});
    co_return;
  }
  // Only failures of an unexpected type are logged; transfer errors, a cancel among them, returned
  // above.
  logFailure("files", "uploading " + picked->name + " to " + hostId, failure);
  settle(FileTransferState::failedWith(std::string(texts->commonUploadFailed())));
}

Task<void> FileTransferController::download(TransferConfirm confirm, std::string hostId,
                                            std::shared_ptr<const AppLocalizations> texts, std::string fileName,
                                            std::string hostPath, std::int64_t size) {
  auto self = shared_from_this();
  if (state().running()) co_return;
  if (!co_await confirmed(confirm, size) || !ref().mounted() || state().running()) co_return;
  cancelRequested_ = false;
  // Starts with a total of 0; the real one arrives with the first progress call. The `size`
  // argument serves only the confirmation.
  setState(FileTransferState::started(FileTransferKind::download, std::nullopt, 0));
  std::shared_ptr<DownloadSink> sink;
  std::exception_ptr failure;
  std::optional<DownloadOutcome> outcome;
  try {
    auto& container = ref().container();
    auto handle = co_await readyHandleFor(container, hostId);
    // Opened only once the handle is ready, so a host that is not connected leaves `sink` null and
    // nothing to clean up.
    sink = openDownloadSinkImpl(fileName);
    auto onChunk = [sink](Bytes chunk) { sink->add(std::move(chunk)); };
    auto onProgress = [weak = weak_from_this()](std::int64_t done, std::int64_t total) {
      if (auto live = weak.lock()) live->progress(done, total);
    };
    co_await FileTransferService::downloadFile(std::move(handle), hostPath, std::move(onChunk),
                                               std::move(onProgress), cancelTest());
    // Awaited inside the try so that a failure to finish the file takes the same clean-up path. It
    // also means `outcome` is set whenever `failure` is empty, which the dereference below relies
    // on.
    outcome = co_await sink->complete();
  } catch (...) {
    // Kept for later because co_await is not allowed inside a catch handler, and the sink's cancel
    // has to be awaited.
    failure = std::current_exception();
  }
  if (!failure) {
    settle(FileTransferState::completedWith(texts->commonSaved(outcome->path)));
    co_return;
  }
  // Comes before settle, so the sink is done with before the state lets another transfer begin.
  if (sink) co_await sink->cancel();
  if (const auto* transfer = errorAs<FileTransferException>(failure)) {
    const auto message = fileTransferErrorMessage(*texts, transfer->transferKind());
    settle(message ? FileTransferState::failedWith(*message) : FileTransferState{});
    co_return;
  }
  if (const auto* chunk = errorAs<FileChunkException>(failure)) {
    settle(FileTransferState::failedWith(fileChunkErrorMessage(*texts, chunk->chunkKind())));
    co_return;
  }
  logFailure("files", "downloading " + hostPath + " from " + hostId, failure);
  settle(FileTransferState::failedWith(std::string(texts->commonDownloadFailed2())));
}

void FileTransferController::cancel() {
  if (!state().running()) return;
  cancelRequested_ = true;
  // The state goes on running until the service stops and settle is called, so no new transfer can
  // start in between and share the cancel flag.
  setState(state().copyWith(true));
}

void FileTransferController::dismiss() {
  // Clearing a running state would let a second transfer start beside the first.
  if (state().running()) return;
  setState(FileTransferState{});
}

const NotifierProvider<FileTransferController> fileTransferControllerProvider("fileTransferController");

}  // namespace vessa
