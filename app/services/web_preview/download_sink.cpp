#include "services/web_preview/download_sink.h"

#include <fcntl.h>
#include <glib.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/async/event_loop.h"
#include "core/async/worker_pool.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr int kOpenAttempts = 100;

[[noreturn]] void failWith(const std::string& what, int error) {
  throw PlatformError("download_failed", what + ": " + std::strerror(error));
}

struct OwnedFd {
  int fd = -1;
  explicit OwnedFd(int owned) : fd(owned) {}
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
};

void writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const auto n = ::write(fd, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failWith("Could not write the download", errno);
    written += static_cast<std::size_t>(n);
  }
}

// O_EXCL so that a name taken between the check and the copy is never
// written over; false when it was taken.
bool copyIfFree(const fs::path& from, const fs::path& to) {
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0 && errno == EEXIST) return false;
  if (out < 0) {
    const int error = errno;
    failWith("Could not create " + to.string(), error);
  }
  OwnedFd written(out);
  try {
    OwnedFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0) failWith("Could not reopen the download", errno);
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
      const auto n = ::read(in.fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failWith("Could not read the download", errno);
      if (n == 0) break;
      writeAll(out, buffer.data(), static_cast<std::size_t>(n));
    }
    written.fd = -1;
    if (::close(out) != 0) {
      const int error = errno;
      failWith("Could not finish " + to.string(), error);
    }
  } catch (...) {
    ::unlink(to.c_str());
    throw;
  }
  return true;
}

enum class Claim { claimed, taken, needsCopy };

// A hard link, or on file systems without them a rename that refuses to
// replace: both fail on a name taken meanwhile instead of writing over it.
Claim claimByLink(const fs::path& from, const fs::path& target) {
  if (::link(from.c_str(), target.c_str()) == 0) {
    ::unlink(from.c_str());
    return Claim::claimed;
  }
  const int linkError = errno;
  if (linkError == EEXIST) return Claim::taken;
  if (linkError == EXDEV) return Claim::needsCopy;
  if (linkError != EPERM && linkError != ENOTSUP && linkError != EOPNOTSUPP) {
    failWith("Could not save " + target.string(), linkError);
  }
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return Claim::claimed;
  }
  const int renameError = errno;
  if (renameError == EEXIST) return Claim::taken;
  if (renameError == EXDEV || renameError == EINVAL || renameError == ENOSYS) return Claim::needsCopy;
  failWith("Could not save " + target.string(), renameError);
}

// Tries the next free name until one is claimed; across file systems the
// bytes go into a file created new, then the temporary file goes.
fs::path moveWithoutReplacing(const fs::path& from, const fs::path& folder, const std::string& name) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  for (;;) {
    const auto target = firstFreeDownloadPath(folder, name);
    const Claim claim = claimByLink(from, target);
    if (claim == Claim::claimed) return target;
    if (claim == Claim::taken) continue;
    if (copyIfFree(from, target)) {
      ::unlink(from.c_str());
      return target;
    }
  }
}

std::string userIdText() { return std::to_string(static_cast<unsigned long>(::geteuid())); }

}  // namespace

PrivateFolder::PrivateFolder(fs::path path) : path_(std::move(path)) {
  if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) {
    const int error = errno;
    failWith("Could not make " + path_.string(), error);
  }
  // O_NOFOLLOW: a link planted under the shared temporary directory is
  // refused, not followed; names are then looked up through the descriptor.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    failWith(path_.string() + " is no private folder", error);
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    const int error = errno;
    ::close(fd_);
    failWith("Could not inspect " + path_.string(), error);
  }
  if (info.st_uid != ::geteuid()) {
    ::close(fd_);
    throw PlatformError("download_failed", path_.string() + " belongs to another user");
  }
  if ((info.st_mode & 0077) != 0 && ::fchmod(fd_, 0700) != 0) {
    const int error = errno;
    ::close(fd_);
    failWith("Could not make " + path_.string() + " private", error);
  }
}

PrivateFolder::~PrivateFolder() {
  if (fd_ >= 0) ::close(fd_);
}

std::string safeDownloadName(std::string_view name) {
  std::string replaced;
  replaced.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    replaced.push_back(c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f ? '_' : c);
  }
  std::string safe;
  safe.reserve(replaced.size());
  for (std::size_t i = 0; i < replaced.size(); ++i) {
    if (replaced.compare(i, 2, "..") == 0) {
      ++i;
      continue;
    }
    safe.push_back(replaced[i]);
  }
  safe = std::string(trimWhiteSpace(safe));
  return safe.empty() ? "download" : safe;
}

fs::path firstFreeDownloadPath(const fs::path& folder, const std::string& name) {
  const auto dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  std::error_code error;
  auto candidate = folder / name;
  for (int n = 1; fs::symlink_status(candidate, error).type() != fs::file_type::not_found; ++n) {
    candidate = folder / (stem + "-" + std::to_string(n) + extension);
  }
  return candidate;
}

fs::path privateDownloadFolder(const fs::path& temporaryRoot) {
  PrivateFolder folder(temporaryRoot / ("vessalink-dl-" + userIdText()));
  return folder.path();
}

fs::path userDownloadsFolder() {
  if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return downloads;
  if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) return documents;
  return g_get_home_dir();
}

DownloadSink::DownloadSink(std::string name, fs::path temporaryPath, int fd)
    : name_(std::move(name)), temporaryPath_(std::move(temporaryPath)), fd_(fd) {}

DownloadSink::~DownloadSink() {
  // Neither completed nor cancelled: nothing may stay behind.
  if (!finished_) {
    closeFile();
    ::unlink(temporaryPath_.c_str());
  }
}

void DownloadSink::closeFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Task<void> DownloadSink::writeAfter(std::shared_ptr<DownloadSink> self, Future<void> before,
                                    std::vector<std::uint8_t> bytes) {
  co_await before;
  const int fd = self->fd_;
  if (fd < 0) co_return;
  auto write = [fd, bytes = std::move(bytes)] { writeAll(fd, bytes.data(), bytes.size()); };
  co_await WorkerPool::shared().run(std::move(write));
}

void DownloadSink::add(std::vector<std::uint8_t> bytes) {
  if (finished_) return;
  written_ = writeAfter(shared_from_this(), written_, std::move(bytes)).start();
}

Task<DownloadOutcome> DownloadSink::complete(fs::path folder) {
  auto self = shared_from_this();
  if (finished_) throw StateError("the download has already ended");
  co_await written_;
  // The special folders are read on the loop: GLib's cache of them is not
  // guarded for threads.
  if (folder.empty()) folder = userDownloadsFolder();
  finished_ = true;
  const int fd = fd_;
  fd_ = -1;
  auto move = [fd, from = temporaryPath_, folder, name = name_] {
    try {
      if (::close(fd) != 0) failWith("Could not finish the download", errno);
      return moveWithoutReplacing(from, folder, name);
    } catch (...) {
      ::unlink(from.c_str());
      throw;
    }
  };
  const auto saved = co_await WorkerPool::shared().run(std::move(move));
  co_return DownloadOutcome{saved.string(), false};
}

Task<void> DownloadSink::cancel() {
  auto self = shared_from_this();
  if (finished_) co_return;
  finished_ = true;
  try {
    co_await written_;
  } catch (const AppError&) {
    // The file is dropped either way; the failed write only goes to the log.
    logFailure("download", "writing a download that was then cancelled", std::current_exception());
  }
  closeFile();
  ::unlink(temporaryPath_.c_str());
}

namespace {

struct TemporaryDownload {
  fs::path path;
  int fd = -1;
};

// O_EXCL|O_NOFOLLOW inside the private folder: neither a planted file nor
// a link is ever opened.
TemporaryDownload createTemporaryDownload(const fs::path& temporaryRoot, const std::string& safe,
                                          std::int64_t millis) {
  PrivateFolder folder(temporaryRoot / ("vessalink-dl-" + userIdText()));
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const auto name = "vessalink-dl-" + std::to_string(millis + attempt) + "-" + safe;
    const int fd = ::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return {folder.path() / name, fd};
    const int error = errno;
    if (error != EEXIST) failWith("Could not start the download", error);
  }
  failWith("Could not start the download", EEXIST);
}

fs::path temporaryRootOr(const fs::path& given) { return given.empty() ? fs::path(g_get_tmp_dir()) : given; }

}  // namespace

std::shared_ptr<DownloadSink> openDownloadSinkImpl(const std::string& name, const fs::path& temporaryRoot) {
  const auto safe = safeDownloadName(name);
  const auto millis = EventLoop::current().clock().now().millisecondsSinceEpoch();
  auto made = createTemporaryDownload(temporaryRootOr(temporaryRoot), safe, millis);
  return std::make_shared<DownloadSink>(safe, std::move(made.path), made.fd);
}

Task<std::shared_ptr<DownloadSink>> openDownloadSink(std::string name) {
  auto safe = safeDownloadName(name);
  const auto millis = EventLoop::current().clock().now().millisecondsSinceEpoch();
  auto root = temporaryRootOr({});
  auto create = [root, safe, millis] { return createTemporaryDownload(root, safe, millis); };
  auto made = co_await WorkerPool::shared().run(std::move(create));
  co_return std::make_shared<DownloadSink>(std::move(safe), std::move(made.path), made.fd);
}

}  // namespace vessa
