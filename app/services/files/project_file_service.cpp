#include "services/files/project_file_service.h"

#include <utility>

#include "services/files/file_transfer_service.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {
namespace {

FilePreview previewOfWholeFile(const std::string& fileName, const Bytes& whole) {
  FilePreviewHead head;
  head.bytes.assign(whole.begin(), whole.end());
  head.size = static_cast<std::int64_t>(whole.size());
  return buildFilePreview(fileName, std::move(head));
}

}  // namespace

Task<FilePreview> ProjectFileService::readFilePreview(std::shared_ptr<SshHandle> handle, std::string fileName,
                                                      std::string path, std::int64_t headBytes) {
  const std::string output = co_await handle->run(filePreviewHeadCommand(path, headBytes));
  FilePreviewHead head = parseFilePreviewHead(output, path, headBytes);
  FilePreview preview = buildFilePreview(fileName, std::move(head));
  if (preview.kind != FilePreviewKind::tooLarge || !preview.mimeType.starts_with("image/") ||
      preview.size > kWholeImageMaxBytes) {
    co_return preview;
  }
  const Bytes whole = co_await FileTransferService::downloadBytes(handle, kWholeImageMaxBytes, path);
  co_return previewOfWholeFile(fileName, whole);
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
