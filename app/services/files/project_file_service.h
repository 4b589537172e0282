#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "domain/files/file_preview.h"
#include "domain/files/project_directory.h"

namespace vessa {

class SshHandle;

// Reads what the app shows of a project's files on a host.
class ProjectFileService {
 public:
  static constexpr std::int64_t kPreviewHeadBytes = 524288;
  // The largest image fetched whole when the preview script sent none of it.
  static constexpr std::int64_t kWholeImageMaxBytes = 67108864;

  // The file's preview, classified under `fileName` (callers pass the last
  // path segment). A file too large to send whole arrives as its first
  // `headBytes`; a text-like one larger than `textHeadBytes` too. An image
  // too large for the script but at most 64 MiB is downloaded whole. The
  // host's refusals fail with FilePreviewException; link and download
  // failures pass unchanged.
  static Task<FilePreview> readFilePreview(std::shared_ptr<SshHandle> handle, std::string fileName,
                                           std::string path, std::int64_t headBytes = kPreviewHeadBytes,
                                           std::optional<std::int64_t> textHeadBytes = std::nullopt);

  // One folder's entries, at most `limit` of the freshest. The host's
  // refusals fail with ProjectDirectoryException; link failures pass
  // unchanged.
  static Task<ProjectDirectoryListing> listDirectory(std::shared_ptr<SshHandle> handle, std::string path,
                                                     bool showHidden,
                                                     std::int64_t limit = kDefaultProjectDirectoryLimit);
  // A new empty file or folder named `name` (trimmed) inside `folder`; a
  // name isValidDirectoryName refuses never reaches the host. Nothing that
  // exists is replaced. Link failures pass unchanged.
  static Task<CreateFileResult> createFile(std::shared_ptr<SshHandle> handle, std::string name, std::string folder);
  static Task<CreateDirectoryResult> createDirectory(std::shared_ptr<SshHandle> handle, std::string name,
                                                     std::string folder);
};

}  // namespace vessa
