#include "services/web_preview/web_transfer_cleanup.h"

#include <sys/stat.h>

#include <cstdint>
#include <system_error>

#include "core/async/worker_pool.h"

namespace vessa {
namespace {

constexpr std::int64_t staleAfterMicros = 24LL * 3600 * 1000000;

void removeStale(const std::filesystem::path& directory, std::int64_t nowMicros) {
  std::error_code error;
  std::filesystem::directory_iterator entries(directory, error);
  if (error) return;
  for (const auto& entry : entries) {
    struct stat info {};
    // lstat: a link is judged and removed itself, never what it points to.
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    std::int64_t changedMicros = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000 + info.st_mtim.tv_nsec / 1000;
    if (nowMicros - changedMicros <= staleAfterMicros) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace

Task<void> cleanupStaleWebTransferTemps(std::filesystem::path temporaryDirectory, Instant now) {
  auto directory = temporaryDirectory / webUploadDirectoryName;
  auto nowMicros = now.microsecondsSinceEpoch();
  auto sweep = [directory, nowMicros] { removeStale(directory, nowMicros); };
  co_await WorkerPool::shared().run(std::move(sweep));
}

}  // namespace vessa
