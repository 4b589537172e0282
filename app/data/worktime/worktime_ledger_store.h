#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/task.h"

namespace vessa {

class PathProvider;

// One sub-agent worktime ledger per chat, named after its cache key, in
// "worktime_ledger" under the application-support directory (0700, files
// 0600). File work runs on workers; a write replaces the whole file at once,
// so a reader sees the old ledger or the new one, never a mix.
class WorktimeLedgerStore {
 public:
  explicit WorktimeLedgerStore(std::filesystem::path applicationSupportDirectory);
  static WorktimeLedgerStore in(const PathProvider& paths);

  std::filesystem::path directory() const { return applicationSupport_ / kDirectoryName; }
  std::filesystem::path ledgerFile(std::string_view cacheKey) const;

  // None when the file is missing or cannot be read.
  Task<std::optional<std::string>> readWorktimeLedger(std::string cacheKey) const;
  // Throws PlatformError "private_write_failed"; the old file is kept then.
  Task<void> writeWorktimeLedger(std::string cacheKey, std::string text) const;

 private:
  static constexpr const char* kDirectoryName = "worktime_ledger";

  std::filesystem::path applicationSupport_;
};

// The key's padded base64url text, or, when that and the temporary name of
// a write would not fit a file name, its SHA-256 with a ".h" that no
// base64url name contains.
std::string worktimeLedgerFileName(std::string_view cacheKey);

}  // namespace vessa
