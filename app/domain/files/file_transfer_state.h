#pragma once

// The one user transfer at a time: what is moving, how far it got, and the
// message it ended with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

enum class FileTransferKind { upload, download };

std::string_view fileTransferKindName(FileTransferKind kind) noexcept;
// "FileTransferKind." and the name.
std::string toString(FileTransferKind kind);

struct FileTransferState {
  // Absent while nothing runs, and in a finished state.
  std::optional<FileTransferKind> kind;
  // The picked name of an upload; downloads have none.
  std::optional<std::string> fileName;
  std::int64_t done = 0;
  // 0 until the size is known.
  std::int64_t total = 0;
  bool canceling = false;
  std::optional<std::string> errorMessage;
  std::optional<std::string> completionMessage;

  bool running() const { return kind.has_value() && !errorMessage && !completionMessage; }
  bool finished() const { return errorMessage.has_value() || completionMessage.has_value(); }
  // done / total in 0..1; none while the total is unknown.
  std::optional<double> fraction() const;
  FileTransferState copyWith(std::optional<bool> canceling, std::optional<std::int64_t> done = std::nullopt,
                             std::optional<std::int64_t> total = std::nullopt) const;

  static FileTransferState started(FileTransferKind kind, std::optional<std::string> fileName, std::int64_t total);
  static FileTransferState failedWith(std::string message);
  static FileTransferState completedWith(std::string message);

  bool operator==(const FileTransferState&) const = default;
};

}  // namespace vessa
