#include "core/io/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/text/uuid.h"

namespace vessa {

bool writeAllToFd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void syncDirectory(const std::filesystem::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

namespace {

std::optional<std::string> readHead(const std::filesystem::path& path, std::size_t maxBytes, int extraFlags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> head;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    head.emplace();
    char buffer[65536];
    while (head && head->size() < maxBytes) {
      const auto count = ::read(fd, buffer, std::min(sizeof buffer, maxBytes - head->size()));
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) head.reset();
      if (count <= 0) break;
      head->append(buffer, static_cast<std::size_t>(count));
    }
  }
  ::close(fd);
  return head;
}

}  // namespace

std::optional<std::string> readFileHead(const std::filesystem::path& path, std::size_t maxBytes) {
  return readHead(path, maxBytes, 0);
}

std::optional<std::string> readFileHeadNotFollowing(const std::filesystem::path& path, std::size_t maxBytes) {
  return readHead(path, maxBytes, O_NOFOLLOW);
}

namespace {

[[noreturn]] void failPrivateWrite(const std::string& what, const std::filesystem::path& path, int error) {
  throw PlatformError("private_write_failed", what + " " + path.string() + ": " + std::strerror(error));
}

class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd() { reset(); }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now, reporting what close says (a late write error of NFS).
  int close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Opens (making it 0700 when missing) each directory of `relative` below
// `directory`, refusing a symbolic link anywhere on the way.
void descendPrivately(OwnedFd& directory, std::filesystem::path& reached,
                      const std::filesystem::path& relative) {
  for (const auto& part : relative) {
    reached /= part;
    bool made = ::mkdirat(directory.get(), part.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) failPrivateWrite("cannot create", reached, errno);
    int next = ::openat(directory.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) failPrivateWrite(errno == ELOOP ? "refusing a symbolic link at" : "cannot open", reached, errno);
    directory.reset(next);
    // A restrictive umask must not leave the new directory unusable to us.
    if (made && ::fchmod(directory.get(), 0700) != 0) failPrivateWrite("cannot restrict", reached, errno);
  }
}

}  // namespace

void writePrivateFileAtomically(const std::filesystem::path& base, const std::filesystem::path& relative,
                                std::string_view bytes, mode_t mode) {
  const auto name = relative.filename();
  bool plain = !relative.empty() && relative.is_relative() && !name.empty();
  for (const auto& part : relative) plain = plain && part != ".." && part != ".";
  if (!plain) throw ArgumentError("not a plain relative file path: " + relative.string());

  OwnedFd directory(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) failPrivateWrite("cannot open", base, errno);
  auto reached = base;
  descendPrivately(directory, reached, relative.parent_path());

  const std::string temporary = "." + name.string() + "." + uuidV4() + ".tmp";
  const auto temporaryPath = reached / temporary;
  OwnedFd file(::openat(directory.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600));
  if (file.get() < 0) failPrivateWrite("cannot create", temporaryPath, errno);
  try {
    if (::fchmod(file.get(), mode) != 0) failPrivateWrite("cannot set the mode of", temporaryPath, errno);
    if (!writeAllToFd(file.get(), bytes)) failPrivateWrite("cannot write", temporaryPath, errno);
    if (::fsync(file.get()) != 0) failPrivateWrite("cannot flush", temporaryPath, errno);
    if (file.close() != 0) failPrivateWrite("cannot close", temporaryPath, errno);
    // rename replaces a symbolic link at the target instead of writing
    // through it.
    if (::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0) {
      failPrivateWrite("cannot replace", reached / name, errno);
    }
  } catch (...) {
    ::unlinkat(directory.get(), temporary.c_str(), 0);
    throw;
  }
  ::fsync(directory.get());
}

}  // namespace vessa
