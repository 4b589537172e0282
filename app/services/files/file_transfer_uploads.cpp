// The upload half of FileTransferService: raw bytes over a duplex channel
// (with resume for bytes in memory), and base64 blocks over ordinary
// commands.

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/io/sh_command.h"
#include "core/text/base64.h"
#include "core/text/text_trim.h"
#include "core/text/utf8.h"
#include "domain/files/file_write_scripts.h"
#include "domain/files/host_file_paths.h"
#include "services/files/file_transfer_service.h"
#include "services/files/stream_lease.h"

namespace vessa {

namespace {

using Handle = std::shared_ptr<SshHandle>;
using Progress = std::function<void(std::size_t, std::size_t)>;

MonoTime monotonicNow() { return EventLoop::current().clock().monotonicNow(); }

std::int64_t millisSince(MonoTime start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(monotonicNow() - start).count();
}

std::int64_t wallMillis() { return EventLoop::current().clock().now().millisecondsSinceEpoch(); }

bool cancelled(const TransferCancelTest& isCancelled) { return isCancelled && isCancelled(); }

void report(const Progress& onProgress, std::size_t sent, std::size_t total) {
  if (onProgress) onProgress(sent, total);
}

std::string_view textOf(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A file name alone: the scripts put it beside the folder's other entries.
void requireFileName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    throw ArgumentError("not a file name: " + name);
  }
}

void emitTelemetry(const UploadOptions& options, UploadMode mode, std::size_t size, std::int64_t dataMs,
                   int retryCount) {
  if (!options.onTelemetry) return;
  try {
    options.onTelemetry(UploadTransferMetrics{
        .mode = mode, .sizeBucket = uploadSizeBucket(size), .dataMs = dataMs, .retryCount = retryCount});
  } catch (...) {
    // Telemetry never decides an upload's outcome.
    logFailure("file transfer", "upload telemetry", std::current_exception());
  }
}

Task<void> removeTemporary(Handle handle, std::string temporary) {
  try {
    co_await handle->run(shCommand(removeUploadTemporaryScript(temporary)));
  } catch (...) {
    logFailure("file transfer", "removing " + temporary, std::current_exception());
  }
}

// ---- duplex upload

// Thrown by the resume probe: the host's answer, not the link, refused the
// upload, so another attempt would meet the same answer.
class ProbeRefusal : public FileTransferException {
 public:
  using FileTransferException::FileTransferException;
};

// The length of what an earlier attempt left in the temporary file, or 0
// once a fresh one exists.
Task<std::size_t> probeResumeOffset(Handle handle, UploadPaths paths, std::size_t size) {
  const std::string answer = co_await handle->run(shCommand(uploadResumeProbeScript(paths)));
  UploadContract contract;
  try {
    contract = parseUploadContract(answer);
  } catch (const FormatError&) {
    throw ProbeRefusal(FileTransferErrorKind::verify);
  }
  if (contract.status == "VCUP_NOWRITE") throw ProbeRefusal(FileTransferErrorKind::notWritable);
  if (contract.status != "VCUP_RESUME") throw ProbeRefusal(FileTransferErrorKind::verify);
  const std::int64_t offset = *contract.size;
  if (offset < 0 || offset > static_cast<std::int64_t>(size)) {
    co_await removeTemporary(handle, paths.temporary);
    throw ProbeRefusal(FileTransferErrorKind::verify);
  }
  co_return static_cast<std::size_t>(offset);
}

struct DuplexOutput {
  std::string stdoutBytes;
  std::string stderrBytes;
};

// The duplex script's channel for one upload, with what it prints.
struct DuplexUpload {
  std::shared_ptr<DuplexExecSession> duplex;
  std::shared_ptr<DuplexOutput> output = std::make_shared<DuplexOutput>();
  StreamSubscription outputs;
  StreamSubscription errors;
};

Task<std::unique_ptr<DuplexUpload>> openDuplexUpload(std::shared_ptr<SshSessionHandle> session,
                                                     const UploadPaths& paths, std::size_t size) {
  auto upload = std::make_unique<DuplexUpload>();
  upload->duplex = co_await session->openDuplexExec(shCommand(duplexUploadScript(paths, size)));
  // A broken link ends the channel too; done() reports it.
  const auto ignoreError = [](std::exception_ptr) {};
  upload->outputs = upload->duplex->stdoutStream().listen(
      [output = upload->output](const Bytes& chunk) { output->stdoutBytes.append(textOf(chunk)); }, ignoreError);
  upload->errors = upload->duplex->stderrStream().listen(
      [output = upload->output](const Bytes& chunk) { output->stderrBytes.append(textOf(chunk)); }, ignoreError);
  co_return upload;
}

// Ends the script's input and reads its verdict: the file in place with
// `size` bytes, or a verify failure with the host's reason.
Task<void> confirmDuplexUpload(DuplexUpload& upload, std::size_t size) {
  upload.duplex->stdinSink().close();
  const std::optional<int> status = co_await upload.duplex->done();
  std::optional<UploadContract> contract;
  try {
    contract = parseUploadContract(decodeUtf8Lenient(upload.output->stdoutBytes));
  } catch (const FormatError&) {
    // Judged below like any other unconfirmed upload.
  }
  const bool confirmed = (!status || *status == 0) && contract && contract->status == "VCUP_DONE" &&
                         contract->size == static_cast<std::int64_t>(size);
  if (!confirmed) {
    std::string reason(trimWhiteSpace(decodeUtf8Lenient(upload.output->stderrBytes)));
    if (reason.empty()) reason = "Upload verification failed";
    throw FileTransferException(FileTransferErrorKind::verify, std::move(reason));
  }
}

// Ends a cancelled upload's input and lets its script finish before the
// temporary file is removed: removed while the script is still starting,
// the file would be made again by it.
Task<void> endCancelledDuplex(DuplexExecSession& duplex) {
  duplex.stdinSink().close();
  try {
    co_await withTimeout(duplex.done(), std::chrono::seconds(10), "a cancelled upload's script");
  } catch (...) {
    logFailure("file transfer", "ending a cancelled upload", std::current_exception());
  }
}

// Feeds the bytes from `offset` on into the duplex script and reads its
// verdict. The channel is closed on every failure, cancellation included.
Task<void> sendThroughDuplex(std::shared_ptr<SshSessionHandle> session, UploadPaths paths, const Bytes& bytes,
                             std::size_t offset, const UploadOptions& options) {
  // The channel's streams are no work the loop knows of; the upload is.
  ExternalWorkScope uploading;
  const std::size_t size = bytes.size();
  auto upload = co_await openDuplexUpload(std::move(session), paths, size);
  auto& duplex = *upload->duplex;
  try {
    // A cancel stops the feed before the next slice; once every byte is
    // in, the script places the file whatever comes after.
    bool stopped = false;
    for (std::size_t start = offset; start < size && !stopped; start += kTransferSliceBytes) {
      stopped = cancelled(options.isCancelled);
      if (stopped) break;
      const std::size_t end = std::min(size, start + kTransferSliceBytes);
      duplex.stdinSink().add(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(end)));
      co_await duplex.stdinSink().ready();
      report(options.onProgress, end, size);
    }
    if (stopped) {
      co_await endCancelledDuplex(duplex);
      throw FileTransferException(FileTransferErrorKind::cancelled);
    }
    co_await confirmDuplexUpload(*upload, size);
  } catch (...) {
    duplex.close();
    throw;
  }
}

// A picked file's pieces into the duplex script as they are read: one
// channel, no base64, the same temporary name, size check and rename as
// the blocks. A stream cannot be read again, so it never resumes.
Task<void> sendStreamThroughDuplex(std::shared_ptr<SshSessionHandle> session, UploadPaths paths, std::size_t size,
                                   Stream<Bytes> stream, const StreamUploadOptions& options) {
  ExternalWorkScope uploading;
  auto upload = co_await openDuplexUpload(std::move(session), paths, size);
  auto& duplex = *upload->duplex;
  StreamIterator<Bytes> pieces(stream);
  try {
    std::size_t sent = 0;
    bool stopped = false;
    report(options.onProgress, 0, size);
    // In slices, a cancel stopping the feed before the next one, as for
    // bytes in memory.
    while (!stopped && co_await pieces.moveNext()) {
      const Bytes& piece = pieces.current();
      // More than announced: the script's size check would refuse it.
      if (sent + piece.size() > size) throw FileTransferException(FileTransferErrorKind::verify);
      for (std::size_t start = 0; start < piece.size(); start += kTransferSliceBytes) {
        stopped = cancelled(options.isCancelled);
        if (stopped) break;
        const std::size_t end = std::min(piece.size(), start + kTransferSliceBytes);
        duplex.stdinSink().add(Bytes(piece.begin() + static_cast<std::ptrdiff_t>(start),
                                     piece.begin() + static_cast<std::ptrdiff_t>(end)));
        co_await duplex.stdinSink().ready();
        sent += end - start;
        report(options.onProgress, sent, size);
      }
    }
    if (stopped) {
      pieces.cancel();
      co_await endCancelledDuplex(duplex);
      throw FileTransferException(FileTransferErrorKind::cancelled);
    }
    co_await confirmDuplexUpload(*upload, size);
  } catch (...) {
    pieces.cancel();
    duplex.close();
    throw;
  }
}

Task<std::string> uploadThroughDuplex(std::shared_ptr<SshSessionHandle> session, Bytes bytes, std::string directory,
                                      std::string name, UploadOptions options) {
  const Handle handle = session;
  const std::size_t size = bytes.size();
  int retryCount = options.retryCount;
  UploadPaths paths{.directory = directory, .finalPath = joinHostPath(directory, name), .temporary = {},
                    .legacyTemporary = std::nullopt};
  try {
    co_await handle->run(shCommand(uploadFolderScript(directory)));
    if (options.resumeStamp) {
      paths.temporary = joinHostPath(directory, stampedUploadTemporaryName(name, *options.resumeStamp));
      paths.legacyTemporary = joinHostPath(directory, legacyStampedUploadTemporaryName(name, *options.resumeStamp));
    } else {
      paths.temporary = joinHostPath(directory, uploadTemporaryName(name, wallMillis(), temporaryNameRandom()));
    }
    report(options.onProgress, 0, size);
  } catch (...) {
    emitTelemetry(options, UploadMode::duplex, size, 0, retryCount);
    throw;
  }

  int attempts = options.resumeStamp ? 1 : 2;
  std::int64_t dataMs = 0;
  std::exception_ptr failure;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) ++retryCount;
    bool ends = false;
    try {
      if (cancelled(options.isCancelled)) throw FileTransferException(FileTransferErrorKind::cancelled);
      const std::size_t offset = co_await probeResumeOffset(handle, paths, size);
      report(options.onProgress, offset, size);
      const MonoTime started = monotonicNow();
      try {
        co_await sendThroughDuplex(session, paths, bytes, offset, options);
      } catch (...) {
        dataMs += millisSince(started);
        throw;
      }
      dataMs += millisSince(started);
      emitTelemetry(options, UploadMode::duplex, size, dataMs, retryCount);
      co_return paths.finalPath;
    } catch (const ProbeRefusal&) {
      failure = std::current_exception();
      ends = true;
    } catch (const FileTransferException& error) {
      failure = std::current_exception();
      if (error.transferKind() == FileTransferErrorKind::cancelled ||
          error.transferKind() == FileTransferErrorKind::notWritable) {
        ends = true;
      } else if (error.transferKind() == FileTransferErrorKind::verify) {
        attempts = std::max(attempts, 2);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (ends) break;
  }
  const auto* ended = errorAs<FileTransferException>(failure);
  if (ended && (ended->transferKind() == FileTransferErrorKind::cancelled ||
                ended->transferKind() == FileTransferErrorKind::notWritable)) {
    co_await removeTemporary(handle, paths.temporary);
  }
  // Anything else leaves the temporary file for a later call with the same
  // stamp to resume.
  emitTelemetry(options, UploadMode::duplex, size, dataMs, retryCount);
  std::rethrow_exception(failure);
}

// ---- base64 blocks

// Cuts the incoming byte lists into blocks of kUploadBlockBytes; the last
// one may be shorter.
class BlockCutter {
 public:
  explicit BlockCutter(Stream<Bytes> stream) : chunks_(stream) {}
  ~BlockCutter() { chunks_.cancel(); }
  BlockCutter(const BlockCutter&) = delete;
  BlockCutter& operator=(const BlockCutter&) = delete;

  // False at the end of the stream with nothing left.
  Task<bool> next(std::string& block) {
    while (pending_.size() < kUploadBlockBytes && !ended_) {
      if (co_await chunks_.moveNext()) {
        pending_.append(textOf(chunks_.current()));
      } else {
        ended_ = true;
      }
    }
    if (pending_.empty()) co_return false;
    const std::size_t take = std::min(pending_.size(), kUploadBlockBytes);
    block.assign(pending_, 0, take);
    pending_.erase(0, take);
    co_return true;
  }

 private:
  StreamIterator<Bytes> chunks_;
  std::string pending_;
  bool ended_ = false;
};

Task<void> sendBlocks(Handle handle, UploadPaths paths, std::size_t size, Stream<Bytes> stream,
                      StreamUploadOptions options) {
  report(options.onProgress, 0, size);
  BlockCutter blocks(std::move(stream));
  std::string block;
  std::size_t sent = 0;
  while (co_await blocks.next(block)) {
    if (cancelled(options.isCancelled)) throw FileTransferException(FileTransferErrorKind::cancelled);
    co_await handle->run(shCommand(uploadBlockScript(base64Encode(block), paths.temporary)));
    sent += block.size();
    report(options.onProgress, sent, size);
  }
  const std::string answer = co_await handle->run(shCommand(streamUploadFinishScript(paths, size)));
  if (answer.find("VCUP_DONE") == std::string::npos) throw FileTransferException(FileTransferErrorKind::verify);
}

// Where a stream goes: its folder made when asked, its name made free when
// asked, and a fresh temporary name beside it.
Task<UploadPaths> streamUploadPaths(Handle handle, std::string directory, std::string name,
                                    const StreamUploadOptions& options) {
  if (options.ensureDir) co_await handle->run(shCommand(uploadFolderScript(directory)));
  if (options.disambiguate) {
    const std::string listing = co_await handle->run(shCommand(listFolderScript(directory)));
    name = disambiguateName(name, parseFolderNames(listing));
  }
  co_return UploadPaths{
      .directory = directory,
      .finalPath = joinHostPath(directory, name),
      .temporary = joinHostPath(directory, uploadTemporaryName(name, wallMillis(), temporaryNameRandom())),
      .legacyTemporary = std::nullopt};
}

Task<std::string> uploadStreamThroughDuplex(std::shared_ptr<SshSessionHandle> session, std::string directory,
                                            std::string name, std::size_t size, Stream<Bytes> stream,
                                            StreamUploadOptions options) {
  const Handle handle = session;
  const UploadPaths paths = co_await streamUploadPaths(handle, std::move(directory), std::move(name), options);
  // The probe makes the fresh temporary file, or finds the folder takes none.
  const std::size_t offset = co_await probeResumeOffset(handle, paths, size);
  std::exception_ptr failure;
  try {
    if (offset != 0) throw FileTransferException(FileTransferErrorKind::verify);
    co_await sendStreamThroughDuplex(session, paths, size, std::move(stream), options);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return paths.finalPath;
  co_await removeTemporary(handle, paths.temporary);
  std::rethrow_exception(failure);
}

Task<std::string> uploadInBlocks(Handle handle, std::string directory, std::string name, std::size_t size,
                                 Stream<Bytes> stream, StreamUploadOptions options) {
  const UploadPaths paths = co_await streamUploadPaths(handle, std::move(directory), std::move(name), options);
  const std::string preflight = co_await handle->run(shCommand(streamUploadPreflightScript(paths)));
  if (preflight.find("VCUP_NOOSSL") != std::string::npos) throw FileTransferException(FileTransferErrorKind::noDecoder);
  if (preflight.find("VCUP_OK") == std::string::npos) throw FileTransferException(FileTransferErrorKind::notWritable);
  std::exception_ptr failure;
  try {
    co_await sendBlocks(handle, paths, size, std::move(stream), std::move(options));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return paths.finalPath;
  co_await removeTemporary(handle, paths.temporary);
  std::rethrow_exception(failure);
}

Task<std::string> uploadThroughBlocks(Handle handle, Bytes bytes, std::string directory, std::string name,
                                      UploadOptions options) {
  const std::size_t size = bytes.size();
  auto started = std::make_shared<std::optional<MonoTime>>();
  StreamUploadOptions blockOptions{
      .isCancelled = options.isCancelled,
      .onProgress =
          [started, onProgress = options.onProgress](std::size_t sent, std::size_t total) {
            if (!*started) *started = monotonicNow();
            report(onProgress, sent, total);
          },
      .disambiguate = false,
      .ensureDir = true};
  std::vector<Bytes> one;
  one.push_back(std::move(bytes));
  std::string path;
  try {
    path = co_await FileTransferService::uploadStreamToHost(handle, directory, name, static_cast<std::int64_t>(size),
                                                            Stream<Bytes>::fromValues(std::move(one)),
                                                            std::move(blockOptions));
  } catch (...) {
    emitTelemetry(options, UploadMode::fallback, size, *started ? millisSince(**started) : 0, options.retryCount);
    throw;
  }
  emitTelemetry(options, UploadMode::fallback, size, *started ? millisSince(**started) : 0, options.retryCount);
  co_return path;
}

}  // namespace

Task<std::string> FileTransferService::uploadBytesToHost(std::shared_ptr<SshHandle> handle, Bytes bytes,
                                                         std::string directory, std::string name,
                                                         UploadOptions options) {
  if (options.resumeStamp && !isResumeStamp(*options.resumeStamp)) {
    throw ArgumentError("resumeStamp must be letters, digits, \"_\" or \"-\": " + *options.resumeStamp);
  }
  requireFileName(name);
  if (auto session = std::dynamic_pointer_cast<SshSessionHandle>(handle)) {
    co_return co_await underStreamLease(
        handle, uploadThroughDuplex(std::move(session), std::move(bytes), std::move(directory), std::move(name),
                                    std::move(options)));
  }
  co_return co_await uploadThroughBlocks(std::move(handle), std::move(bytes), std::move(directory), std::move(name),
                                         std::move(options));
}

Task<std::string> FileTransferService::uploadStreamToHost(std::shared_ptr<SshHandle> handle, std::string directory,
                                                          std::string name, std::int64_t size, Stream<Bytes> stream,
                                                          StreamUploadOptions options) {
  requireFileName(name);
  if (size < 0) throw ArgumentError("an upload size cannot be negative");
  if (auto session = std::dynamic_pointer_cast<SshSessionHandle>(handle)) {
    co_return co_await underStreamLease(
        handle, uploadStreamThroughDuplex(std::move(session), std::move(directory), std::move(name),
                                          static_cast<std::size_t>(size), std::move(stream), std::move(options)));
  }
  co_return co_await underStreamLease(handle, uploadInBlocks(handle, std::move(directory), std::move(name),
                                                             static_cast<std::size_t>(size), std::move(stream),
                                                             std::move(options)));
}

}  // namespace vessa
