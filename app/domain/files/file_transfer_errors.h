#pragma once

// Why moving bytes to or from a host file failed.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/errors.h"

namespace vessa {

// In this order: callers and logs compare them by name, never by number.
enum class FileTransferErrorKind {
  // The host lacks `openssl` for a base64 upload.
  noDecoder,
  // The destination cannot be created or written.
  notWritable,
  // The host did not confirm the result: size, move or answer.
  verify,
  cancelled,
  // No ready handle; raised by the callers that resolve handles.
  notConnected,
  // An in-place write refused to replace the file.
  conflict,
  unknown,
};

std::string_view fileTransferErrorKindName(FileTransferErrorKind kind) noexcept;
// "FileTransferErrorKind." and the name.
std::string toString(FileTransferErrorKind kind);

class FileTransferException : public AppError {
 public:
  // message() is `message` when given, else "FileTransferException(" + the
  // kind's text form + ")".
  explicit FileTransferException(FileTransferErrorKind transferKind,
                                 std::optional<std::string> message = std::nullopt);
  std::string_view kind() const noexcept override { return "file-transfer"; }
  FileTransferErrorKind transferKind() const noexcept { return transferKind_; }
  bool hasMessage() const noexcept { return hasMessage_; }

 protected:
  std::string_view prefix() const noexcept override { return "File transfer failed"; }

 private:
  FileTransferErrorKind transferKind_;
  bool hasMessage_;
};

enum class FileChunkErrorKind { notFound, notFile, denied, malformed, changed };

std::string_view fileChunkErrorKindName(FileChunkErrorKind kind) noexcept;
// "FileChunkErrorKind." and the name.
std::string toString(FileChunkErrorKind kind);

// A chunk read refused by the host, garbled, or of a file that changed
// between two chunks. message() is "FileChunkException(" + kind + ", " +
// path + ")".
class FileChunkException : public AppError {
 public:
  FileChunkException(FileChunkErrorKind chunkKind, std::string path);
  std::string_view kind() const noexcept override { return "file-chunk"; }
  FileChunkErrorKind chunkKind() const noexcept { return chunkKind_; }
  // As the caller gave it.
  const std::string& path() const noexcept { return path_; }

 protected:
  std::string_view prefix() const noexcept override { return "File chunk failed"; }

 private:
  FileChunkErrorKind chunkKind_;
  std::string path_;
};

}  // namespace vessa
