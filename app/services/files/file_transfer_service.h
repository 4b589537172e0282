#pragma once

#include <memory>
#include <string>

#include "core/errors.h"
#include "core/task.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

VESSA_DECLARE_ERROR(FileTransferException, "file-transfer", "File transfer failed")

// Moves files between this device and a host.
class FileTransferService {
 public:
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
