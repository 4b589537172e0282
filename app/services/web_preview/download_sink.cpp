#include "services/web_preview/download_sink.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/async/event_loop.h"
#include "core/async/worker_pool.h"
#include "core/base/errors.h"
#include "core/base/log.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr int kOpenAttempts = 100;

[[noreturn]] void failWith(const std::string& what, int error) {
  throw PlatformError("download_failed", what + ": " + std::strerror(error));
}

void writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failWith("Could not write the download", errno);
    written += static_cast<std::size_t>(n);
  }
}

// O_EXCL so that a name taken between the check and the copy is never
// written over.
bool copyIfFree(const fs::path& from, const fs::path& to) {
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0 && errno == EEXIST) return false;
  if (out < 0) failWith("Could not create " + to.string(), errno);
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    const int error = errno;
    ::close(out);
    ::unlink(to.c_str());
    failWith("Could not reopen the download", error);
  }
  std::vector<std::uint8_t> buffer(1 << 20);
  try {
    for (;;) {
      const auto n = ::read(in, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failWith("Could not read the download", errno);
      if (n == 0) break;
      buffer.resize(static_cast<std::size_t>(n));
      writeAll(out, buffer);
      buffer.resize(1 << 20);
    }
  } catch (...) {
    ::close(in);
    ::close(out);
    ::unlink(to.c_str());
    throw;
  }
  ::close(in);
  if (::close(out) != 0) failWith("Could not finish " + to.string(), errno);
  return true;
}

// A hard link never replaces an existing name; across file systems the
// bytes are copied into a file created new.
fs::path moveWithoutReplacing(const fs::path& from, const fs::path& folder, const std::string& name) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  for (;;) {
    const auto target = firstFreeDownloadPath(folder, name);
    if (::link(from.c_str(), target.c_str()) == 0) {
      ::unlink(from.c_str());
      return target;
    }
    if (errno == EEXIST) continue;
    if (errno != EXDEV && errno != EPERM && errno != ENOTSUP) failWith("Could not save " + target.string(), errno);
    if (copyIfFree(from, target)) {
      ::unlink(from.c_str());
      return target;
    }
  }
}

}  // namespace

std::string safeDownloadName(std::string_view name) {
  std::string safe;
  safe.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    safe.push_back(c == '/' || byte < 0x20 || byte == 0x7f ? '_' : c);
  }
  if (safe.empty()) return "download";
  if (safe.front() == '.') safe.front() = '_';
  return safe;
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
  auto write = [fd, bytes = std::move(bytes)] { writeAll(fd, bytes); };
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

std::shared_ptr<DownloadSink> openDownloadSinkImpl(const std::string& name) {
  const auto safe = safeDownloadName(name);
  const fs::path folder = g_get_tmp_dir();
  const auto millis = EventLoop::current().clock().now().millisecondsSinceEpoch();
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const auto stamp = std::to_string(millis + attempt);
    const auto path = folder / ("vessalink-dl-" + stamp + "-" + safe);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return std::make_shared<DownloadSink>(safe, path, fd);
    if (errno != EEXIST) failWith("Could not start the download", errno);
  }
  failWith("Could not start the download", EEXIST);
}

}  // namespace vessa
