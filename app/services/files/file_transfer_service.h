#pragma once

// Moves file bytes between the application and a host through the host's
// handle: chunked reads, compare-and-swap writes in place, uploads into a
// folder, and the content hash the editors compare. Nothing is installed on
// the host; every step is a shell script that answers with marker words.
//
// Every call that moves data holds the SSH session handle's stream lease
// from its start to its end, so a route upgrade never replaces the handle
// under a running transfer; other handles have no lease.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "domain/files/file_chunk_read.h"
#include "domain/files/file_transfer_errors.h"
#include "domain/files/file_upload_scripts.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

// Asked before each chunk or slice; true ends the call with kind cancelled.
using TransferCancelTest = std::function<bool()>;

struct UploadOptions {
  TransferCancelTest isCancelled;
  // Bytes on the host so far and the total; after a resume the first
  // report is the part an earlier attempt left.
  std::function<void(std::size_t sent, std::size_t total)> onProgress;
  // Once per call that gets past the stamp check, success or not.
  std::function<void(const UploadTransferMetrics&)> onTelemetry;
  // The same for every attempt of one upload (isResumeStamp): a later call
  // with it sends only what the host is still missing.
  std::optional<std::string> resumeStamp;
  int retryCount = 0;
};

struct StreamUploadOptions {
  TransferCancelTest isCancelled;
  std::function<void(std::size_t sent, std::size_t total)> onProgress;
  // A name taken in the folder becomes name-1.ext, name-2.ext, ...
  bool disambiguate = true;
  bool ensureDir = false;
};

class FileTransferService {
 public:
  // Smaller inputs are hashed at once on the loop, larger ones on a worker.
  static constexpr std::size_t kHashOnLoopLimit = 1048576;

  // The size of the host file, from one chunk command that reads nothing.
  static Task<std::int64_t> probeSize(std::shared_ptr<SshHandle> handle, std::string path);
  // The first `length` bytes of a file of `expectedSize` bytes; a length
  // outside 0..expectedSize is refused ("range out of bounds"), 0 runs
  // nothing. `onProgress` gets the count read after each chunk.
  static Task<Bytes> readRangeBytes(std::shared_ptr<SshHandle> handle, std::string path, std::int64_t expectedSize,
                                    std::int64_t length, TransferCancelTest isCancelled = {},
                                    std::function<void(std::int64_t read)> onProgress = {});
  // The whole file into memory; larger than `maxBytes` is refused ("File
  // is too large to edit (maximum N bytes)"). `onSize` hears the size once
  // the first answer gave it. On the SSH session handle a whole file comes
  // over one stream, elsewhere in chunk commands; a size that changes while
  // it is read fails either way (FileChunkException changed).
  static Task<Bytes> downloadBytes(std::shared_ptr<SshHandle> handle, std::int64_t maxBytes, std::string path,
                                   std::function<void(std::int64_t size)> onSize = {});
  // The whole file, handed on chunk by chunk with (bytes done, total).
  static Task<void> downloadFile(std::shared_ptr<SshHandle> handle, std::string path,
                                 std::function<void(Bytes chunk)> onChunk,
                                 std::function<void(std::int64_t done, std::int64_t total)> onProgress = {},
                                 TransferCancelTest isCancelled = {});

  // Replaces the host file with `bytes` while its SHA-256 is still
  // `expectedSha256` (64 lowercase hex digits; without one, unconditionally):
  // a temporary file beside it, then a rename under a lock directory next
  // to it. The file keeps its permission bits; a new one gets the umask's,
  // one in ~/.vessalink 0600. Fails with FileTransferException (conflict
  // for a changed file, a symbolic link or another writer's lock); the
  // target is then untouched and nothing of the new bytes is left.
  static Task<void> writeFileInPlace(std::shared_ptr<SshHandle> handle, Bytes bytes, std::string path,
                                     std::optional<std::string> expectedSha256 = std::nullopt);

  // Lowercase hex SHA-256; from kHashOnLoopLimit bytes on, on a worker.
  static Task<std::string> computeSha256(Bytes bytes);

  // Stores `bytes` as directory/name, replacing a file of that name, and
  // answers that path. On the SSH session handle raw bytes go over one
  // duplex channel and resume from what the host already has; on any other
  // handle they go as base64 blocks (uploadStreamToHost, needs openssl).
  static Task<std::string> uploadBytesToHost(std::shared_ptr<SshHandle> handle, Bytes bytes, std::string directory,
                                             std::string name, UploadOptions options = {});
  // Stores `size` bytes of `stream` in the folder and answers the final
  // path. On the SSH session handle the pieces go raw over one duplex
  // channel as they come; on any other handle as base64 blocks, one command
  // each.
  static Task<std::string> uploadStreamToHost(std::shared_ptr<SshHandle> handle, std::string directory,
                                              std::string name, std::int64_t size, Stream<Bytes> stream,
                                              StreamUploadOptions options = {});
};

}  // namespace vessa
