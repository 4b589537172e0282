#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/base/errors.h"
#include "core/async/task.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

// Why a transfer failed, for callers that retry only what retrying can fix.
enum class FileTransferErrorKind { unknown, conflict, notWritable, noDecoder, verify, cancelled, notConnected };

class FileTransferException : public AppError {
 public:
  explicit FileTransferException(std::string message,
                                 FileTransferErrorKind transferKind = FileTransferErrorKind::unknown);
  std::string_view kind() const noexcept override { return "file-transfer"; }
  FileTransferErrorKind transferKind() const noexcept { return transferKind_; }

 protected:
  std::string_view prefix() const noexcept override { return "File transfer failed"; }

 private:
  FileTransferErrorKind transferKind_;
};

// The file changed while it was read in chunks, or a chunk came back garbled.
VESSA_DECLARE_ERROR(FileChunkException, "file-chunk", "File chunk failed")

struct UploadTelemetry {
  // How the bytes went: "stream" (standard input of one command).
  std::string mode;
  // The size as a coarse bucket, such as "64k-1m", never the exact count.
  std::string sizeBucket;
  std::int64_t dataMs = 0;
  int retryCount = 0;
};

struct UploadOptions {
  // After each chunk the host took: bytes sent so far and the total.
  std::function<void(std::size_t sent, std::size_t total)> onProgress;
  // Asked before the upload and between chunks; true ends it with kind cancelled.
  std::function<bool()> isCancelled;
  // The same for every attempt of one upload: an attempt removes what a
  // broken earlier one left beside the target.
  std::optional<std::string> resumeStamp;
  int retryCount = 0;
  // Once the bytes are written.
  std::function<void(const UploadTelemetry&)> onTelemetry;
};

// Moves files between this device and a host.
class FileTransferService {
 public:
  // The bytes of the host file `path` ("~/" for the home directory), read in
  // chunks of 512 KiB. A file larger than `maxBytes` is refused before any
  // chunk is read ("File is too large to edit (maximum N bytes)"); a missing
  // file fails with FileTransferException; a size that changes between
  // chunks or a garbled chunk with FileChunkException.
  static Task<Bytes> downloadBytes(std::shared_ptr<SshHandle> handle, std::int64_t maxBytes, std::string path);
  // Writes `bytes` as `directory`/`name` on the host: the directory is made
  // when missing (0700 under umask 077), the bytes go to an unpredictable
  // temporary file beside the target that then replaces it whole. Completes
  // with the written path. Fails with FileTransferException when the host
  // refuses or the transfer breaks; a symbolic link as the directory is
  // refused, one at the target replaced. Kinds: notWritable when the
  // directory or its temporary file cannot be made, notConnected without a
  // handle, cancelled as `options` asks; a broken link is unknown, since a
  // new one may succeed.
  static Task<std::string> uploadBytesToHost(std::shared_ptr<SshHandle> handle, Bytes bytes, std::string directory,
                                             std::string name, UploadOptions options = {});
  // Replaces the host file `path` ("~/" for the home directory) whole with
  // `text`: a temporary file made 0600 beside it, then a rename that refuses
  // to replace a symbolic link. Fails with FileTransferException; the old
  // file stays then.
  static Task<void> writeFileInPlace(std::shared_ptr<SshHandle> handle, std::string path, std::string text);
};

}  // namespace vessa
