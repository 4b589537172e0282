/*
 * Reads, replaces and hashes host files by running shell scripts through a connection handle and
 * checking what they answer. The public methods that transfer data each await one private
 * coroutine under the handle's stream lease. Whole-file downloads branch on the handle's real
 * type: a session handle streams the file through a single command, any other is asked for one
 * chunk after another. A write goes through a temporary file in three steps, preflight, fill and
 * commit, and a failure after the preflight tries to remove that file before the error reaches the
 * caller.
 */
#include "services/files/file_transfer_service.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/worker_pool.h"
#include "core/base/log.h"
#include "core/io/sh_command.h"
#include "domain/devices/device_envelope_crypto.h"
#include "domain/files/file_stream_read.h"
#include "domain/files/file_write_scripts.h"
#include "domain/files/host_file_paths.h"
#include "services/files/stream_lease.h"

namespace vessa {

namespace {

using Handle = std::shared_ptr<SshHandle>;

// Each answer carries the file's whole size beside the bytes asked for, so a length of 0 serves as
// a size query.
Task<FileChunk> readChunk(Handle handle, std::string path, std::int64_t length, std::int64_t offset) {
  const std::string output = co_await handle->run(shCommand(readFileChunkCommand(length, offset, path)));
  co_return parseFileChunk(output, path);
}

FileChunkException chunkError(FileChunkErrorKind kind, const std::string& path) { return {kind, path}; }

// The view owns nothing: the bytes must stay alive and unchanged while it is in use.
std::string_view textOf(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void append(Bytes& into, const Bytes& chunk) { into.insert(into.end(), chunk.begin(), chunk.end()); }

// The count collected so far is also the next offset, so a short answer is simply continued. With
// a length of 10 and 6 bytes read, the next command asks for at most 4 bytes from offset 6.
Task<Bytes> readRange(Handle handle, std::string path, std::int64_t expectedSize, std::int64_t length,
                      TransferCancelTest isCancelled, std::function<void(std::int64_t)> onProgress) {
  Bytes bytes;
  bytes.reserve(static_cast<std::size_t>(length));
  while (static_cast<std::int64_t>(bytes.size()) < length) {
    if (isCancelled && isCancelled()) throw FileTransferException(FileTransferErrorKind::cancelled);
    const auto read = static_cast<std::int64_t>(bytes.size());
    const FileChunk chunk = co_await readChunk(handle, path, std::min(length - read, kFileChunkBytes), read);
    // The chunks come from separate commands, so the file may change between them; a different
    // size ends the read instead of joining parts of two versions.
    if (chunk.size != expectedSize) throw chunkError(FileChunkErrorKind::changed, path);
    // Without this an answer with no bytes would repeat the same offset forever.
    if (chunk.bytes.empty()) throw chunkError(FileChunkErrorKind::malformed, path);
    append(bytes, chunk.bytes);
    if (onProgress) onProgress(static_cast<std::int64_t>(bytes.size()));
  }
  // The loop also ends when a chunk brought more than was asked for, which this refuses.
  if (static_cast<std::int64_t>(bytes.size()) != length) throw chunkError(FileChunkErrorKind::malformed, path);
  co_return bytes;
}

// What a whole-file read over one stream hands on.
struct WholeFileSink {
  // Once the size is known; may throw to end the read.
  std::function<void(std::int64_t size)> onSize;
  // Pieces of at most one chunk, in order.
  std::function<void(Bytes piece, std::int64_t total)> onPiece;
  // Asked before each piece is handed on; an empty function means the read cannot be cancelled.
  TransferCancelTest isCancelled;
};

// The whole file over one exec stream: a command per chunk would cost a
// round trip each, which dominates a large read. Answers the file's size.
Task<std::int64_t> streamWholeFile(std::shared_ptr<SshSessionHandle> session, std::string path,
                                   WholeFileSink sink) {
  // The stream's data is no work the loop knows of; the read is.
  ExternalWorkScope reading;
  auto exec = co_await session->openRecoverableReadStream(shCommand(readFileStreamCommand(path)));
  FileStreamReader reader(path);
  // File bytes the reader has put out and deliver has not yet handed on.
  Bytes pending;
  // Without `all`, only full chunks leave and the rest waits for more input: two and a half chunks
  // pending give two pieces, and the half stays until it fills up or the stream ends. The size is
  // dereferenced for each piece, so the reader must know it before it puts out any bytes.
  const auto deliver = [&](bool all) {
    while (pending.size() >= static_cast<std::size_t>(kFileChunkBytes) || (all && !pending.empty())) {
      if (sink.isCancelled && sink.isCancelled()) throw FileTransferException(FileTransferErrorKind::cancelled);
      const auto take = std::min(pending.size(), static_cast<std::size_t>(kFileChunkBytes));
      Bytes piece(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(take));
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(take));
      sink.onPiece(std::move(piece), *reader.size());
    }
  };
  try {
    StreamIterator<Bytes> pieces(exec->stdoutStream());
    bool sized = false;
    while (co_await pieces.moveNext()) {
      reader.add(textOf(pieces.current()), pending);
      // Runs once, and before the first piece is delivered, so a callback that refuses the size
      // ends the read with nothing handed on.
      if (!sized && reader.size()) {
        sized = true;
        if (sink.onSize) sink.onSize(*reader.size());
      }
      deliver(false);
    }
    // The last, shorter piece goes out after finish has returned, so an error raised there holds
    // it back.
    reader.finish();
    deliver(true);
  } catch (...) {
    // Errors thrown by the sink's callbacks and cancellation arrive here as well, and the channel
    // is closed before they travel on.
    exec->close();
    throw;
  }
  co_return *reader.size();
}

// The limit itself is allowed: with a maximum of 1000, a file of 1000 bytes passes and one of 1001
// is refused.
void refuseOverMaximum(std::int64_t size, std::int64_t maxBytes) {
  if (size > maxBytes) {
    throw FileTransferException(FileTransferErrorKind::unknown,
                                "File is too large to edit (maximum " + std::to_string(maxBytes) + " bytes)");
  }
}

Task<Bytes> downloadWhole(Handle handle, std::int64_t maxBytes, std::string path,
                          std::function<void(std::int64_t)> onSize) {
  if (auto session = std::dynamic_pointer_cast<SshSessionHandle>(handle)) {
    Bytes bytes;
    // The callbacks refer to this coroutine's locals, which stay alive because the stream is
    // awaited to its end before they go.
    WholeFileSink sink{.onSize =
                           [&](std::int64_t size) {
                             if (onSize) onSize(size);
                             // Comes after onSize, so the caller learns the size of a refused file
                             // too, and before reserve, so no memory is set aside for it.
                             refuseOverMaximum(size, maxBytes);
                             bytes.reserve(static_cast<std::size_t>(size));
                           },
                       .onPiece = [&](Bytes piece, std::int64_t) { append(bytes, piece); },
                       .isCancelled = {}};
    co_await streamWholeFile(std::move(session), std::move(path), std::move(sink));
    co_return bytes;
  }
  // A size query first, so a file over the maximum is refused before any of its content is
  // transferred.
  const FileChunk first = co_await readChunk(handle, path, 0, 0);
  const std::int64_t size = first.size;
  if (onSize) onSize(size);
  refuseOverMaximum(size, maxBytes);
  Bytes bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  while (static_cast<std::int64_t>(bytes.size()) < size) {
    const auto offset = static_cast<std::int64_t>(bytes.size());
    // Asks for a full chunk even near the end, where the answer may be shorter.
    const FileChunk chunk = co_await readChunk(handle, path, kFileChunkBytes, offset);
    if (chunk.size != size) throw chunkError(FileChunkErrorKind::changed, path);
    if (chunk.bytes.empty()) throw chunkError(FileChunkErrorKind::malformed, path);
    append(bytes, chunk.bytes);
  }
  co_return bytes;
}

Task<void> downloadToSink(Handle handle, std::string path, std::function<void(Bytes)> onChunk,
                          std::function<void(std::int64_t, std::int64_t)> onProgress, TransferCancelTest isCancelled) {
  if (auto session = std::dynamic_pointer_cast<SshSessionHandle>(handle)) {
    std::int64_t done = 0;
    WholeFileSink sink{.onSize = {},
                       .onPiece =
                           [&](Bytes piece, std::int64_t total) {
                             done += static_cast<std::int64_t>(piece.size());
                             if (onChunk) onChunk(std::move(piece));
                             if (onProgress) onProgress(done, total);
                           },
                       .isCancelled = isCancelled};
    // The stream asks about cancellation once it has a piece to deliver; this earlier test spares
    // opening the channel at all.
    if (isCancelled && isCancelled()) throw FileTransferException(FileTransferErrorKind::cancelled);
    const std::int64_t total = co_await streamWholeFile(std::move(session), std::move(path), std::move(sink));
    // An empty file yields no piece and so no report from onPiece; this gives the caller its one
    // report, as the chunk loop below does.
    if (total == 0 && onProgress) onProgress(0, 0);
    co_return;
  }
  std::int64_t offset = 0;
  std::optional<std::int64_t> total;
  while (true) {
    if (isCancelled && isCancelled()) throw FileTransferException(FileTransferErrorKind::cancelled);
    FileChunk chunk = co_await readChunk(handle, path, kFileChunkBytes, offset);
    // The first answer fixes the total that all later ones are held to.
    if (!total) total = chunk.size;
    if (chunk.size != *total) throw chunkError(FileChunkErrorKind::changed, path);
    // Noted before the bytes are moved out below, after which the chunk can no longer tell.
    const bool empty = chunk.bytes.empty();
    if (!empty) {
      offset += chunk.length;
      if (onChunk) onChunk(std::move(chunk.bytes));
    }
    if (onProgress) onProgress(offset, *total);
    // Tested before the empty chunk is judged: an empty file ends here as a success, while no
    // bytes short of the total is an error, since the same offset would be asked for again.
    if (offset >= *total) co_return;
    if (empty) throw chunkError(FileChunkErrorKind::malformed, path);
  }
}

// Copies the input into pieces of at most kTransferSliceBytes. Two full slices and one byte more
// give three pieces, the last of one byte; empty input gives none.
std::vector<Bytes> slicesOf(const Bytes& bytes) {
  std::vector<Bytes> slices;
  slices.reserve(bytes.size() / kTransferSliceBytes + 1);
  for (std::size_t start = 0; start < bytes.size(); start += kTransferSliceBytes) {
    const auto end = std::min(bytes.size(), start + kTransferSliceBytes);
    slices.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                        bytes.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return slices;
}

// Raw bytes through one channel into the temporary file.
Task<void> fillTemporaryFile(Handle handle, const Bytes& bytes, std::string temporary) {
  // The bytes are held by reference across suspensions, so the caller must keep them until this
  // task ends; writeInPlace does so in its own frame.
  auto sink = co_await handle->openUploadSink(shCommand(inPlaceWriteFillScript(temporary)));
  try {
    co_await sink->addStream(Stream<Bytes>::fromValues(slicesOf(bytes)));
  } catch (...) {
    sink->abort();
    throw;
  }
  const std::optional<int> status = co_await sink->finish();
  // A channel that ends without an exit status is not counted as a failure here; the commit script
  // is given the expected byte count afterwards.
  if (status && *status != 0) {
    std::string reason = sink->stderrText();
    if (reason.empty()) reason = "Upload failed (exit " + std::to_string(*status) + ")";
    throw FileTransferException(FileTransferErrorKind::unknown, std::move(reason));
  }
}

Task<void> writeInPlace(Handle handle, Bytes bytes, std::string path, std::optional<std::string> expectedSha256) {
  const std::string directory = hostPathDirectory(path);
  const std::int64_t micros = EventLoop::current().clock().wallMicrosSinceEpoch();
  // Placed in the target's own folder so that the final rename stays within one directory.
  const std::string temporary = joinHostPath(directory, editorTemporaryName(micros, temporaryNameRandom()));
  // Carried out of the handlers because a coroutine cannot co_await inside a catch block, and the
  // cleanup has to.
  std::exception_ptr failure;
  // A name the preflight could not create exclusively is not ours to delete.
  bool temporaryCreated = false;
  try {
    const std::string preflight = co_await handle->run(shCommand(inPlaceWritePreflightScript(directory, temporary)));
    if (!inPlaceWritePreflightPassed(preflight)) throw FileTransferException(FileTransferErrorKind::notWritable);
    // Set before the fill begins, so a partly written file is removed as well.
    temporaryCreated = true;
    co_await fillTemporaryFile(handle, bytes, temporary);
    const std::string commit =
        co_await handle->run(shCommand(inPlaceWriteCommitScript(path, temporary, bytes.size(), expectedSha256)));
    checkInPlaceWriteCommit(commit);
  } catch (const FileTransferException&) {
    // Keeps its kind, so the caller can still tell a conflict or an unwritable folder from other
    // failures.
    failure = std::current_exception();
  } catch (...) {
    // The cause is recorded here because the caller receives just a general message in its place.
    logFailure("file transfer", "writing " + path, std::current_exception());
    failure = std::make_exception_ptr(FileTransferException(FileTransferErrorKind::unknown, "Failed to write file"));
  }
  if (!failure) co_return;
  if (temporaryCreated) {
    // A failed removal is logged and swallowed, so it cannot replace the error that ended the
    // write.
    try {
      co_await handle->run(shCommand(removeEditorTemporaryScript(temporary)));
    } catch (...) {
      // The next write into this folder sweeps it once it is an hour old.
      logFailure("file transfer", "removing " + temporary, std::current_exception());
    }
  }
  std::rethrow_exception(failure);
}

}  // namespace

Task<std::int64_t> FileTransferService::probeSize(std::shared_ptr<SshHandle> handle, std::string path) {
  if (!handle) throw FileTransferException(FileTransferErrorKind::notConnected);
  // Runs without a stream lease, as no file content is moved.
  const FileChunk chunk = co_await readChunk(std::move(handle), std::move(path), 0, 0);
  co_return chunk.size;
}

Task<Bytes> FileTransferService::readRangeBytes(std::shared_ptr<SshHandle> handle, std::string path,
                                                std::int64_t expectedSize, std::int64_t length,
                                                TransferCancelTest isCancelled,
                                                std::function<void(std::int64_t read)> onProgress) {
  // Both ends are allowed: for an expected size of 100, lengths 0 to 100 pass and 101 is refused.
  if (length < 0 || length > expectedSize) {
    throw FileTransferException(FileTransferErrorKind::unknown, "range out of bounds");
  }
  // Returns before any command runs, so neither the file's existence nor its size is checked.
  if (length == 0) co_return Bytes();
  // The handle is copied into both arguments; their evaluation order is unspecified, so moving it
  // into one could leave the other with null.
  co_return co_await underStreamLease(
      handle, readRange(handle, std::move(path), expectedSize, length, std::move(isCancelled), std::move(onProgress)));
}

Task<Bytes> FileTransferService::downloadBytes(std::shared_ptr<SshHandle> handle, std::int64_t maxBytes,
                                               std::string path, std::function<void(std::int64_t size)> onSize) {
  co_return co_await underStreamLease(handle, downloadWhole(handle, maxBytes, std::move(path), std::move(onSize)));
}

Task<void> FileTransferService::downloadFile(std::shared_ptr<SshHandle> handle, std::string path,
                                             std::function<void(Bytes chunk)> onChunk,
                                             std::function<void(std::int64_t done, std::int64_t total)> onProgress,
                                             TransferCancelTest isCancelled) {
  co_await underStreamLease(handle, downloadToSink(handle, std::move(path), std::move(onChunk), std::move(onProgress),
                                                   std::move(isCancelled)));
}

Task<void> FileTransferService::writeFileInPlace(std::shared_ptr<SshHandle> handle, Bytes bytes, std::string path,
                                                 std::optional<std::string> expectedSha256) {
  // Checked before the host is contacted, so a malformed hash is reported as a caller's error and
  // not as a conflict with the file.
  if (expectedSha256 && !isSha256Hex(*expectedSha256)) {
    throw ArgumentError("expectedSha256 is not 64 lowercase hexadecimal digits");
  }
  co_await underStreamLease(handle, writeInPlace(handle, std::move(bytes), std::move(path), std::move(expectedSha256)));
}

Task<std::string> FileTransferService::computeSha256(Bytes bytes) {
  // An input of 1048575 bytes is hashed here, one of 1048576 goes to a worker so that the loop
  // stays free.
  if (bytes.size() < kHashOnLoopLimit) co_return seal_crypto::sha256Hex(textOf(bytes));
  // The closure takes over the bytes, so the view made inside it points at data that lives as long
  // as the job on the worker.
  auto hash = [bytes = std::move(bytes)] { return seal_crypto::sha256Hex(textOf(bytes)); };
  co_return co_await WorkerPool::shared().run(std::move(hash));
}

}  // namespace vessa
