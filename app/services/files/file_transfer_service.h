#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/errors.h"
#include "core/task.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

VESSA_DECLARE_ERROR(FileTransferException, "file-transfer", "File transfer failed")
// The file changed while it was read in chunks, or a chunk came back garbled.
VESSA_DECLARE_ERROR(FileChunkException, "file-chunk", "File chunk failed")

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
  // refused, one at the target replaced.
  static Task<std::string> uploadBytesToHost(std::shared_ptr<SshHandle> handle, Bytes bytes, std::string directory,
                                             std::string name);
  // Replaces the host file `path` ("~/" for the home directory) whole with
  // `text`: a temporary file made 0600 beside it, then a rename that refuses
  // to replace a symbolic link. Fails with FileTransferException; the old
  // file stays then.
  static Task<void> writeFileInPlace(std::shared_ptr<SshHandle> handle, std::string path, std::string text);
};

}  // namespace vessa
