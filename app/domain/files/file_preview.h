#pragma once

// A host file classified for showing in the app, from the head of its bytes
// that one host command reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/errors.h"

namespace vessa {

enum class FilePreviewKind { text, markdown, table, html, svg, image, binary, tooLarge };
enum class FilePreviewErrorKind { notFound, notFile, denied, malformed };

std::string_view filePreviewErrorKindName(FilePreviewErrorKind kind);

// The host refused the file, or answered in a form that cannot be trusted.
class FilePreviewException : public AppError {
 public:
  FilePreviewException(FilePreviewErrorKind errorKind, std::string path);
  std::string_view kind() const noexcept override { return "file-preview"; }
  FilePreviewErrorKind errorKind() const noexcept { return errorKind_; }
  const std::string& path() const noexcept { return path_; }

 protected:
  std::string_view prefix() const noexcept override { return "File preview failed"; }

 private:
  FilePreviewErrorKind errorKind_;
  std::string path_;
};

// What the host sent: the whole file, or only its head when `truncated`.
struct FilePreviewHead {
  std::string bytes;
  std::int64_t size = 0;
  bool truncated = false;
  bool operator==(const FilePreviewHead&) const = default;
};

struct FilePreview {
  FilePreviewKind kind = FilePreviewKind::binary;
  std::string mimeType;
  std::int64_t size = 0;
  bool truncated = false;
  // The bytes classified: the whole file unless `truncated`; none for `tooLarge`.
  std::string bytes;
  bool operator==(const FilePreview&) const = default;
};

// Size and the first `headBytes` bytes (base64, since command output is
// text) between marker lines, or the reason the file cannot be read. A
// leading "~/" is the host's home; every other path is one quoted word.
std::string filePreviewHeadCommand(std::string_view path, std::int64_t headBytes);
// Throws FilePreviewException: the host's refusal, or `malformed` for output
// whose markers, size or body do not agree.
FilePreviewHead parseFilePreviewHead(std::string_view output, const std::string& path, std::int64_t headBytes);

// By magic bytes first, since names lie; then by the name; else text or
// binary by the bytes, which may end inside a character when `truncated`.
// Images are recognised only by their bytes.
std::string detectPreviewMimeType(std::string_view fileName, std::string_view bytes, bool truncated);

// An image bigger than its head is `tooLarge` (its caller may fetch it
// whole and classify again), as is any other binary file bigger than it; a
// text head stays a text preview marked truncated.
FilePreview buildFilePreview(std::string_view fileName, FilePreviewHead head);

}  // namespace vessa
