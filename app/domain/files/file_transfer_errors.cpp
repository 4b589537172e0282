#include "domain/files/file_transfer_errors.h"

#include <utility>

namespace vessa {

std::string_view fileTransferErrorKindName(FileTransferErrorKind kind) noexcept {
  switch (kind) {
    case FileTransferErrorKind::noDecoder: return "noDecoder";
    case FileTransferErrorKind::notWritable: return "notWritable";
    case FileTransferErrorKind::verify: return "verify";
    case FileTransferErrorKind::cancelled: return "cancelled";
    case FileTransferErrorKind::notConnected: return "notConnected";
    case FileTransferErrorKind::conflict: return "conflict";
    case FileTransferErrorKind::unknown: return "unknown";
  }
  return "unknown";
}

std::string toString(FileTransferErrorKind kind) {
  return "FileTransferErrorKind." + std::string(fileTransferErrorKindName(kind));
}

FileTransferException::FileTransferException(FileTransferErrorKind transferKind, std::optional<std::string> message)
    : AppError(message ? std::move(*message) : "FileTransferException(" + toString(transferKind) + ")"),
      transferKind_(transferKind),
      hasMessage_(message.has_value()) {}

std::string_view fileChunkErrorKindName(FileChunkErrorKind kind) noexcept {
  switch (kind) {
    case FileChunkErrorKind::notFound: return "notFound";
    case FileChunkErrorKind::notFile: return "notFile";
    case FileChunkErrorKind::denied: return "denied";
    case FileChunkErrorKind::malformed: return "malformed";
    case FileChunkErrorKind::changed: return "changed";
  }
  return "malformed";
}

std::string toString(FileChunkErrorKind kind) {
  return "FileChunkErrorKind." + std::string(fileChunkErrorKindName(kind));
}

FileChunkException::FileChunkException(FileChunkErrorKind chunkKind, std::string path)
    : AppError("FileChunkException(" + toString(chunkKind) + ", " + path + ")"),
      chunkKind_(chunkKind),
      path_(std::move(path)) {}

}  // namespace vessa
