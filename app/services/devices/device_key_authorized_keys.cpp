#include "services/devices/device_key_authorized_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/async/single_flight.h"
#include "core/async/worker_pool.h"
#include "domain/ssh/authorized_keys.h"
#include "platform/path_provider.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

struct ManagedPaths {
  fs::path home;
  fs::path directory;
  fs::path file;
};

ManagedPaths pathsUnder(const fs::path& home) {
  auto directory = home / ".ssh";
  auto file = directory / "authorized_keys";
  return {home, std::move(directory), std::move(file)};
}

[[noreturn]] void failStep(const char* what, int error) {
  throw ManagedKeysFileError(std::string(what) + ": " + std::strerror(error));
}

// Whether the path itself is a link; a missing path is not.
bool isSymbolicLink(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return S_ISLNK(info.st_mode);
  if (errno == ENOENT) return false;
  failStep("Cannot inspect managed keys", errno);
}

void refuseSymbolicLink(const fs::path& file) {
  if (isSymbolicLink(file)) throw ManagedKeysFileError("Managed key path is a symbolic link");
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The file's bytes; none when it does not exist. Links are not followed.
std::optional<std::string> readBytes(const fs::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    failStep("Cannot read managed keys", errno);
  }
  std::string bytes;
  std::array<char, 16384> buffer{};
  for (;;) {
    const auto count = ::read(fd.get(), buffer.data(), buffer.size());
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      failStep("Cannot read managed keys", errno);
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(count));
  }
  return bytes;
}

// Creates the temporary file private to the user and writes the text through
// to the disk.
void writePrivateFile(const fs::path& temporary, const std::string& text) {
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) failStep("Cannot create managed keys", errno);
  if (::fchmod(fd.get(), 0600) != 0) throw ManagedKeysFileError("Cannot secure managed keys");
  std::size_t written = 0;
  while (written < text.size()) {
    const auto count = ::write(fd.get(), text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      failStep("Cannot write managed keys", errno);
    }
    written += static_cast<std::size_t>(count);
  }
  if (::fsync(fd.get()) != 0) failStep("Cannot flush managed keys", errno);
  if (::close(fd.release()) != 0) failStep("Cannot write managed keys", errno);
}

void removeQuietly(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    logFailure("authorizedKeys", "temporary file removal failed", std::strerror(errno));
  }
}

// Missing parts are created private (700), existing ones left as they are.
void createManagedDirectory(const fs::path& directory) {
  try {
    createPrivateDirectories(directory);
  } catch (const PlatformError&) {
    // Its message names the path, which our errors never do.
    throw ManagedKeysFileError("Cannot create the managed keys directory");
  }
}

bool proceeds(const AuthorizedKeysProceed& proceed) { return !proceed || proceed(); }

std::optional<fs::path> homeFromEnvironment() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return fs::path(home);
}

AuthorizedKeysPermissions managedPermissions(const ManagedPaths& paths) {
  std::array<struct stat, 3> info{};
  const std::array<const fs::path*, 3> checked{&paths.file, &paths.directory, &paths.home};
  for (std::size_t i = 0; i < checked.size(); ++i) {
    if (::stat(checked[i]->c_str(), &info[i]) != 0) return AuthorizedKeysPermissions::unknown;
  }
  if ((info[0].st_mode & 0777) != 0600) return AuthorizedKeysPermissions::bad;
  const uid_t user = ::getuid();
  for (const auto& entry : info) {
    if ((entry.st_mode & (S_IWGRP | S_IWOTH)) != 0) return AuthorizedKeysPermissions::bad;
    if (entry.st_uid != user && entry.st_uid != 0) return AuthorizedKeysPermissions::bad;
  }
  return AuthorizedKeysPermissions::ok;
}

AuthorizedKeysHealth healthOf(std::optional<fs::path> home, bool lastWriteFailed) {
  if (!home || home->empty()) return {};
  const auto paths = pathsUnder(*home);
  const auto notWritten = lastWriteFailed ? AuthorizedKeysState::writeFailed : AuthorizedKeysState::missing;
  try {
    refuseSymbolicLink(paths.file);
    auto text = readBytes(paths.file);
    if (!text) return {std::set<std::string>{}, AuthorizedKeysPermissions::unknown, notWritten};
    auto report = reportManagedKeys(*text);
    const auto state = lastWriteFailed     ? AuthorizedKeysState::writeFailed
                       : report.hasSection ? AuthorizedKeysState::ok
                                           : AuthorizedKeysState::missing;
    return {std::move(report.blobs), managedPermissions(paths), state};
  } catch (const FormatError&) {
    return {std::nullopt, AuthorizedKeysPermissions::unknown, AuthorizedKeysState::malformed};
  } catch (const std::exception&) {
    return {std::nullopt, AuthorizedKeysPermissions::unknown, AuthorizedKeysState::readFailed};
  }
}

struct PreparedWrite {
  ManagedPaths paths;
  std::string oldText;
  std::string newText;
};

}  // namespace

struct AuthorizedKeysFile::State {
  HomeLookup home;
  std::optional<AuthorizedKeysWriteState> writeState;
  // One key: every write of this file waits for the one before it.
  KeyedSerialQueue<int> chain;
};

AuthorizedKeysFile::AuthorizedKeysFile(HomeLookup home) : state_(std::make_shared<State>()) {
  state_->home = home ? std::move(home) : HomeLookup(homeFromEnvironment);
}

std::optional<AuthorizedKeysWriteState> AuthorizedKeysFile::writeState() const { return state_->writeState; }

Task<void> AuthorizedKeysFile::writeAuthorizedKeysSection(std::vector<std::string> lines,
                                                         AuthorizedKeysProceed proceed) {
  auto state = state_;
  std::function<Task<void>()> work = [state, lines = std::move(lines), proceed = std::move(proceed)]() {
    return writeSteps(state, lines, proceed);
  };
  auto done = state->chain.enqueue<void>(0, std::move(work));
  co_await done;
}

Task<void> AuthorizedKeysFile::writeSteps(std::shared_ptr<State> state, std::vector<std::string> lines,
                                          AuthorizedKeysProceed proceed) {
  if (!proceeds(proceed)) co_return;
  auto home = state->home();
  if (!home || home->empty()) co_return;

  auto prepare = [homeDirectory = *home, lines = std::move(lines)]() {
    auto paths = pathsUnder(homeDirectory);
    refuseSymbolicLink(paths.file);
    createManagedDirectory(paths.directory);
    auto oldText = readBytes(paths.file).value_or(std::string());
    auto newText = withManagedKeysSection(oldText, lines);
    return PreparedWrite{std::move(paths), std::move(oldText), std::move(newText)};
  };
  auto prepared = co_await WorkerPool::shared().run(std::move(prepare));
  if (!proceeds(proceed)) co_return;

  auto temporary = prepared.paths.file;
  temporary += ".tmp." + std::to_string(::getpid()) + "." +
               std::to_string(EventLoop::current().clock().wallMicrosSinceEpoch());
  auto removeTemporary = [temporary] { removeQuietly(temporary); };
  std::exception_ptr failure;
  bool stopped = false;
  try {
    auto writeTemporary = [temporary, text = prepared.newText] { writePrivateFile(temporary, text); };
    co_await WorkerPool::shared().run(std::move(writeTemporary));
    if (!proceeds(proceed)) {
      stopped = true;
    } else {
      auto checkUnchanged = [file = prepared.paths.file, oldText = prepared.oldText] {
        refuseSymbolicLink(file);
        if (readBytes(file).value_or(std::string()) != oldText) {
          throw ManagedKeysFileError("Managed keys changed during write");
        }
      };
      co_await WorkerPool::shared().run(std::move(checkUnchanged));
      if (!proceeds(proceed)) {
        stopped = true;
      } else {
        auto replace = [file = prepared.paths.file, temporary, newText = prepared.newText] {
          refuseSymbolicLink(file);
          if (::rename(temporary.c_str(), file.c_str()) != 0) failStep("Cannot replace managed keys", errno);
          if (readBytes(file).value_or(std::string()) != newText) {
            throw ManagedKeysFileError("Managed key readback mismatch");
          }
        };
        co_await WorkerPool::shared().run(std::move(replace));
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure || stopped) {
    if (failure) state->writeState = AuthorizedKeysWriteState::writeFailed;
    co_await WorkerPool::shared().run(std::move(removeTemporary));
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  state->writeState = AuthorizedKeysWriteState::ok;
}

Task<void> AuthorizedKeysFile::syncAuthorizedKeysFromDevices(std::vector<Json> rows, AuthorizedKeysProceed proceed) {
  if (rows.empty()) co_return;
  if (auto refused = refusedAuthorizedKeyRows(rows); refused > 0) {
    logFields("authorizedKeys", {{"refused_device_keys", std::to_string(refused)}});
  }
  auto write = writeAuthorizedKeysSection(activeAuthorizedKeyLines(rows), std::move(proceed));
  co_await std::move(write);
}

Task<AuthorizedKeysHealth> AuthorizedKeysFile::readAuthorizedKeysHealth() {
  const bool lastWriteFailed = state_->writeState == AuthorizedKeysWriteState::writeFailed;
  auto read = [home = state_->home(), lastWriteFailed] { return healthOf(home, lastWriteFailed); };
  co_return co_await WorkerPool::shared().run(std::move(read));
}

AuthorizedKeysFile& defaultAuthorizedKeysFile() {
  static AuthorizedKeysFile file;
  return file;
}

}  // namespace vessa
