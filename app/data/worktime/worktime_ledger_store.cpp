#include "data/worktime/worktime_ledger_store.h"

#include <cstddef>
#include <system_error>
#include <utility>

#include "core/text/base64.h"
#include "core/io/file_io.h"
#include "core/async/worker_pool.h"
#include "domain/devices/device_envelope_crypto.h"
#include "platform/path_provider.h"

namespace vessa {
namespace {

// A private write goes through "." + name + "." + a 36-character UUID +
// ".tmp"; file systems refuse names past 255 bytes.
constexpr std::size_t kMaxNameBytes = 255 - (1 + 1 + 36 + 4);

// A ledger of sub-agent intervals stays far below this; a longer file does
// not decode and is rebuilt.
constexpr std::size_t kMaxLedgerBytes = std::size_t{64} << 20;

}  // namespace

std::string worktimeLedgerFileName(std::string_view cacheKey) {
  auto name = base64UrlEncode(cacheKey, true);
  if (name.size() <= kMaxNameBytes) return name;
  return seal_crypto::sha256Hex(cacheKey) + ".h";
}

WorktimeLedgerStore::WorktimeLedgerStore(std::filesystem::path applicationSupportDirectory)
    : applicationSupport_(std::move(applicationSupportDirectory)) {}

WorktimeLedgerStore WorktimeLedgerStore::in(const PathProvider& paths) {
  return WorktimeLedgerStore(paths.applicationSupportDirectory());
}

std::filesystem::path WorktimeLedgerStore::ledgerFile(std::string_view cacheKey) const {
  return directory() / worktimeLedgerFileName(cacheKey);
}

Task<std::optional<std::string>> WorktimeLedgerStore::readWorktimeLedger(std::string cacheKey) const {
  auto read = [file = ledgerFile(cacheKey)] { return readFileHead(file, kMaxLedgerBytes); };
  co_return co_await WorkerPool::shared().run(std::move(read));
}

Task<void> WorktimeLedgerStore::writeWorktimeLedger(std::string cacheKey, std::string text) const {
  auto write = [base = applicationSupport_, name = worktimeLedgerFileName(cacheKey), text = std::move(text)] {
    // The private write makes the ledger directory itself, refusing links;
    // only the application-support directory above it may be missing yet.
    std::error_code ignored;
    std::filesystem::create_directories(base, ignored);
    writePrivateFileAtomically(base, std::filesystem::path(kDirectoryName) / name, text);
  };
  co_await WorkerPool::shared().run(std::move(write));
}

}  // namespace vessa
