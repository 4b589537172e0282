/*
 * Runs each operation as a command on the host through SshHandle and turns the printed output into
 * a typed result with the matching parser. Listing and creating take one command; a preview may
 * take two, and an oversized image is then fetched through FileTransferService. The class keeps no
 * state, so calls share nothing here but the handle they are given.
 */
#include "services/files/project_file_service.h"

#include <utility>

#include "domain/files/file_preview_script.h"
#include "services/files/file_transfer_service.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

Task<FilePreview> ProjectFileService::readFilePreview(std::shared_ptr<SshHandle> handle, std::string fileName,
                                                      std::string path, std::int64_t headBytes,
                                                      std::optional<std::int64_t> textHeadBytes) {
  std::string output = co_await handle->run(readFilePreviewCommand(headBytes, path, textHeadBytes));
  // The second run, with the extra flag set, replaces the first output entirely; nothing is
  // merged.
  if (previewNeedsSummaries(output)) {
    output = co_await handle->run(readFilePreviewCommand(headBytes, path, textHeadBytes, true));
  }
  ParsedFilePreview parsed = parseFilePreview(output, path);
  FilePreview preview = buildFilePreview(fileName, std::move(parsed));
  // Only an oversized image goes on to a full download. The limit is inclusive: 67,108,864 bytes
  // is fetched, while one byte more returns the tooLarge preview as it is.
  if (preview.kind != FilePreviewKind::tooLarge || !preview.mime.starts_with("image/") ||
      preview.size > kWholeImageMaxBytes) {
    co_return preview;
  }
  const Bytes whole = co_await FileTransferService::downloadBytes(handle, kWholeImageMaxBytes, path);
  // Type and size are carried over from the first preview, and truncated = false marks the bytes
  // as the whole file for the second build.
  ParsedFilePreview downloaded{.bytes = std::string(whole.begin(), whole.end()),
                               .mime = preview.mime,
                               .size = preview.size,
                               .truncated = false};
  co_return buildFilePreview(fileName, std::move(downloaded));
}

Task<ProjectDirectoryListing> ProjectFileService::listDirectory(std::shared_ptr<SshHandle> handle, std::string path,
                                                                bool showHidden, std::int64_t limit) {
  const std::string output = co_await handle->run(listDirectoryCommand(limit, path, showHidden));
  co_return parseProjectDirectoryListing(output, limit, path);
}

Task<CreateFileResult> ProjectFileService::createFile(std::shared_ptr<SshHandle> handle, std::string name,
                                                      std::string folder) {
  if (!isValidDirectoryName(name)) co_return CreateFileResult::invalidName;
  co_return parseCreateFileResult(co_await handle->run(createFileCommand(name, folder)));
}

Task<CreateDirectoryResult> ProjectFileService::createDirectory(std::shared_ptr<SshHandle> handle, std::string name,
                                                                std::string folder) {
  if (!isValidDirectoryName(name)) co_return CreateDirectoryResult::invalidName;
  co_return parseCreateDirectoryResult(co_await handle->run(createDirectoryCommand(name, folder)));
}

}  // namespace vessa
