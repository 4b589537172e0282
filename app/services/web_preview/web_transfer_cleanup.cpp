/*
 * Puts copies of files chosen for upload into a temporary folder and sweeps out those older than a
 * day. stageWebUpload gives each file a subfolder of its own, and removeStale later judges and
 * deletes by those top-level entries. Both work relative to an open directory descriptor, so
 * renaming the path afterwards does not redirect them. The sweep runs on a worker, while staging
 * blocks its caller.
 */
#include "services/web_preview/web_transfer_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/async/worker_pool.h"
#include "core/base/errors.h"
#include "services/web_preview/download_sink.h"

namespace vessa {
namespace {

// 24 hours is 86,400,000,000 microseconds, too many for a 32-bit int, hence the LL on the first
// factor.
constexpr std::int64_t staleAfterMicros = 24LL * 3600 * 1000000;

// The names in the open folder `fd` (which it keeps open), or none when it
// cannot be listed.
std::optional<std::vector<std::string>> namesIn(int fd) {
  const int listing = ::dup(fd);
  if (listing < 0) return std::nullopt;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Removes `name` inside `parentFd` and, for a folder, all it holds, each
// step through descriptors with O_NOFOLLOW, so a link met on the way (or
// swapped in meanwhile) is unlinked, never entered.
void removeTreeAt(int parentFd, const std::string& name) {
  struct stat info {};
  // An entry that has gone meanwhile is no error. The removals below ignore their results too, so
  // a folder that could not be emptied just stays.
  if (::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    ::unlinkat(parentFd, name.c_str(), 0);
    return;
  }
  const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Swapped for something else since the look: only a plain unlink.
    ::unlinkat(parentFd, name.c_str(), 0);
    return;
  }
  if (const auto names = namesIn(fd)) {
    for (const auto& inner : *names) removeTreeAt(fd, inner);
  }
  ::close(fd);
  ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

void removeStale(const std::filesystem::path& directory, std::int64_t nowMicros) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Missing, or a link or file in its place: nothing of ours to sweep.
  if (fd < 0) return;
  struct stat self {};
  // Ownership is read from the open descriptor, so it is the folder swept below that is checked,
  // not whatever the path names by now.
  if (::fstat(fd, &self) != 0 || self.st_uid != ::geteuid()) {
    ::close(fd);
    return;
  }
  const auto names = namesIn(fd);
  if (!names) {
    const int error = errno;
    ::close(fd);
    throw PlatformError("cleanup_failed", "Could not list " + directory.string() + ": " + std::strerror(error));
  }
  for (const auto& name : *names) {
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::int64_t changedMicros =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000 + info.st_mtim.tv_nsec / 1000;
    // An entry exactly 24 hours old stays, and so does one dated in the future, whose age is
    // negative. A folder counts by its own time, which adding or removing an entry in it renews.
    if (nowMicros - changedMicros <= staleAfterMicros) continue;
    removeTreeAt(fd, name);
  }
  ::close(fd);
}

[[noreturn]] void failStaging(const std::string& what, int error) {
  throw PlatformError("upload_failed", what + ": " + std::strerror(error));
}

void copyInto(int fromFd, int toFd) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const auto n = ::read(fromFd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failStaging("Could not read the chosen file", errno);
    if (n == 0) return;
    // write may take less than asked: of 1000 bytes read, 600 may go first, and the next round
    // sends the other 400 from offset 600.
    std::size_t written = 0;
    while (written < static_cast<std::size_t>(n)) {
      const auto w = ::write(toFd, buffer.data() + written, static_cast<std::size_t>(n) - written);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) failStaging("Could not copy the chosen file", errno);
      written += static_cast<std::size_t>(w);
    }
  }
}

}  // namespace

Task<void> cleanupWebTransferTemps(std::filesystem::path temporaryDirectory, Instant now) {
  auto directory = temporaryDirectory / webUploadDirectoryName;
  auto nowMicros = now.microsecondsSinceEpoch();
  auto sweep = [directory, nowMicros] { removeStale(directory, nowMicros); };
  co_await WorkerPool::shared().run(std::move(sweep));
}

std::filesystem::path stageWebUpload(const std::filesystem::path& temporaryDirectory,
                                     const std::filesystem::path& source, std::int64_t stamp) {
  const PrivateFolder uploads(temporaryDirectory / webUploadDirectoryName);
  const std::string name = source.filename().string();
  if (name.empty() || name == "." || name == "..") throw PlatformError("upload_failed", "The chosen file has no name");
  std::string folder;
  // With stamp 1700 the first try is "1700-0", then "1700-1"; only a name already taken moves on,
  // and when "1700-100" is taken too it gives up. The separate folder lets the copy keep its own
  // name.
  for (int attempt = 0;; ++attempt) {
    folder = std::to_string(stamp) + "-" + std::to_string(attempt);
    if (::mkdirat(uploads.fd(), folder.c_str(), 0700) == 0) break;
    if (errno != EEXIST || attempt >= 100) failStaging("Could not make an upload folder", errno);
  }
  const int folderFd = ::openat(uploads.fd(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folderFd < 0) failStaging("Could not open the upload folder", errno);
  const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) {
    const int error = errno;
    ::close(folderFd);
    failStaging("Could not open " + source.string(), error);
  }
  const int to = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (to < 0) {
    const int error = errno;
    ::close(from);
    ::close(folderFd);
    failStaging("Could not stage " + name, error);
  }
  // A failed copy leaves no partial file behind: it is unlinked through the folder's descriptor
  // before that is closed.
  try {
    copyInto(from, to);
  } catch (...) {
    ::close(from);
    ::close(to);
    ::unlinkat(folderFd, name.c_str(), 0);
    ::close(folderFd);
    throw;
  }
  ::close(from);
  // Some file systems report a failed write only at close, so its result counts; errno is kept
  // before the next close can change it.
  const int closed = ::close(to);
  const int error = errno;
  ::close(folderFd);
  if (closed != 0) failStaging("Could not finish " + name, error);
  return uploads.path() / folder / name;
}

}  // namespace vessa
