#include "domain/files/file_transfer_state.h"

#include <algorithm>
#include <utility>

namespace vessa {

std::string_view fileTransferKindName(FileTransferKind kind) noexcept {
  return kind == FileTransferKind::upload ? "upload" : "download";
}

std::string toString(FileTransferKind kind) { return "FileTransferKind." + std::string(fileTransferKindName(kind)); }

std::optional<double> FileTransferState::fraction() const {
  if (total < 1) return std::nullopt;
  return std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
}

FileTransferState FileTransferState::copyWith(std::optional<bool> newCanceling, std::optional<std::int64_t> newDone,
                                              std::optional<std::int64_t> newTotal) const {
  FileTransferState next = *this;
  if (newCanceling) next.canceling = *newCanceling;
  if (newDone) next.done = *newDone;
  if (newTotal) next.total = *newTotal;
  return next;
}

FileTransferState FileTransferState::started(FileTransferKind kind, std::optional<std::string> fileName,
                                             std::int64_t total) {
  FileTransferState state;
  state.kind = kind;
  state.fileName = std::move(fileName);
  state.total = total;
  return state;
}

FileTransferState FileTransferState::failedWith(std::string message) {
  FileTransferState state;
  state.errorMessage = std::move(message);
  return state;
}

FileTransferState FileTransferState::completedWith(std::string message) {
  FileTransferState state;
  state.completionMessage = std::move(message);
  return state;
}

}  // namespace vessa
