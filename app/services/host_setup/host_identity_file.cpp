#include "services/host_setup/host_identity_file.h"
#include "core/io/file_io.h"
#include "core/text/ascii_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "core/text/uuid.h"

namespace vessa {
namespace {

std::optional<std::filesystem::path> homeDirectory() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home);
}

bool isSingleCleanLine(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> readHostIdentityFile() {
  auto home = homeDirectory();
  if (!home) return std::nullopt;
  auto path = *home / ".vessalink" / "host-identity";
  // Never follow a link planted where the file should be.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[512];
  while (content.size() < 4096) {
    auto got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  auto id = trimAsciiSpace(content);
  if (id.empty() || !isSingleCleanLine(id)) return std::nullopt;
  return std::string(id);
}

void writeHostIdentityFile(const std::string& id) {
  auto home = homeDirectory();
  if (!home || !isSingleCleanLine(id)) return;
  auto directory = *home / ".vessalink";
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  struct stat info {};
  if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  ::chmod(directory.c_str(), 0700);
  auto target = directory / "host-identity";
  auto temporary = directory / (".host-identity." + uuidV4() + ".tmp");
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ok = writeAllToFd(fd, id) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  // rename replaces a symlink at the target instead of writing through it.
  if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) ::unlink(temporary.c_str());
}

std::optional<std::string> migrateLegacyHostIdentity() { return std::nullopt; }

}  // namespace vessa
