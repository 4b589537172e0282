/*
 * Reads, creates and rotates this computer's semantic key file. The blocking file work runs on the
 * worker pool, while the coroutines in State decide what its result means: ensure and rotate load
 * first, and store a new key only when the path is free or, for rotate, holds a readable key. Both
 * pass through one queue in the shared State, so the load and store of one call do not mix with
 * those of another. A plain read skips the queue and still sees a whole file, because a write ends
 * in a rename.
 */
#include "services/devices/semantic_key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <utility>

#include "core/io/file_io.h"
#include "core/base/log.h"
#include "core/io/process_runner.h"
#include "core/async/single_flight.h"
#include "core/async/worker_pool.h"
#include "domain/devices/device_envelope_crypto.h"
#include "platform/path_provider.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// A key file is some 60 bytes; anything far larger is not one.
constexpr std::size_t kMaxKeyFileBytes = 4096;

// Three outcomes matter: nothing there (a key may be created), something there without a key
// (refused by ensure and rotate), and a key.
struct KeyFileContent {
  // Something is at the path, a key or not; it is then never replaced.
  bool exists = false;
  std::optional<SemanticKey> key;
};

std::string systemMessage(int error) { return std::generic_category().message(error); }

[[noreturn]] void failWrite(const std::string& what, int error) {
  throw SemanticKeyFileError("Failed to write semantic key: " + what + ": " + systemMessage(error));
}

// Runs on a worker.
KeyFileContent readKeyFile(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    // A path we cannot look at may still hold a key: count it as there.
    return {errno != ENOENT && errno != ENOTDIR, std::nullopt};
  }
  // lstat does not follow links, so a symbolic link fails S_ISREG and counts as present without a
  // key, like a directory or an oversized file.
  if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(kMaxKeyFileBytes)) return {true, std::nullopt};
  // The path may have changed since lstat; O_NOFOLLOW makes the open fail if its last part is now
  // a link.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {true, std::nullopt};
  std::string text;
  // One byte above the limit, so a file that grew after lstat shows up as too long instead of
  // being cut at 4096 and parsed.
  char buffer[kMaxKeyFileBytes + 1];
  while (text.size() <= kMaxKeyFileBytes) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Drops what was read before the error, so no key is parsed from part of a file.
      if (got < 0) text.clear();
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  std::optional<SemanticKey> key;
  if (text.size() <= kMaxKeyFileBytes) key = parseSemanticKeyJson(Json(text));
  seal_crypto::wipe(text);
  return {true, key};
}

// Throws only for a confirmed link. A missing path passes, as it must before the first key is
// written.
void refuseSymbolicLink(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    throw SemanticKeyFileError("Refusing a symbolic link at " + path.string());
  }
}

// The link check has to come before the chmod, which follows links and would otherwise change the
// mode of the link's target.
void requirePrivateDirectory(const fs::path& directory) {
  createPrivateDirectories(directory);
  refuseSymbolicLink(directory);
  struct stat info {};
  if (::lstat(directory.c_str(), &info) != 0) failWrite("cannot inspect " + directory.string(), errno);
  if (!S_ISDIR(info.st_mode)) throw SemanticKeyFileError(directory.string() + " is not a directory");
  if ((info.st_mode & 0777) != 0700 && ::chmod(directory.c_str(), 0700) != 0) {
    failWrite("cannot restrict " + directory.string(), errno);
  }
}

void writeAll(int fd, std::string_view text, const std::string& temporary) {
  if (!writeAllToFd(fd, text)) failWrite("cannot write " + temporary, errno);
}

// Runs on a worker. The temporary file is created exclusively with mode 600
// before any key byte is in it, so no other user can ever read the key.
void writeKeyFile(const fs::path& path, const std::string& text) {
  auto directory = path.parent_path();
  requirePrivateDirectory(directory);
  refuseSymbolicLink(path);
  // The temporary is a sibling because rename cannot cross file systems. mkostemp fills in the X
  // characters in place, so `temporary` then holds the real name used by the rename and the
  // clean-up.
  std::string temporary = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) failWrite("cannot create a file in " + directory.string(), errno);
  try {
    // Sets exactly 600, whatever the umask left of the mode at creation.
    if (::fchmod(fd, 0600) != 0) failWrite("cannot restrict " + temporary, errno);
    writeAll(fd, text, temporary);
    // Without this flush, a crash after the rename could leave the final name on a file whose
    // content never reached the disk.
    if (::fsync(fd) != 0) failWrite("cannot flush " + temporary, errno);
    int closed = ::close(fd);
    // Cleared before the result is checked: the descriptor must not be closed again by the handler
    // below, as its number may by then belong to another file.
    fd = -1;
    if (closed != 0) failWrite("cannot close " + temporary, errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) failWrite("cannot replace " + path.string(), errno);
  } catch (...) {
    // The rename is the last step that can throw here, so any earlier key file is still in place
    // and only the temporary has to go.
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  // Makes the rename itself durable; the content already is.
  syncDirectory(directory);
}

// An empty HOME counts as unset; otherwise the path would be "/.vessalink/host-semantic-key", at
// the root of the file system.
std::optional<fs::path> keyFilePath(const std::optional<std::string>& home) {
  if (!home || home->empty()) return std::nullopt;
  return fs::path(*home + "/.vessalink/host-semantic-key");
}

}  // namespace

// Shared by the copies of a SemanticKeyFile and by their running coroutines, which take it by
// value and so can outlive the object that started them.
struct SemanticKeyFile::State {
  std::optional<fs::path> path;
  // Both operations enqueue under the key 0, which puts them in a single line.
  KeyedSerialQueue<int> chain;

  static Task<KeyFileContent> load(std::shared_ptr<State> self) {
    // No location looks like no file: read then gives nothing, while ensure and rotate go on to
    // store, which throws.
    if (!self->path) co_return KeyFileContent{};
    auto read = [path = *self->path] { return readKeyFile(path); };
    co_return co_await WorkerPool::shared().run(std::move(read));
  }

  static Task<void> store(std::shared_ptr<State> self, SemanticKey key) {
    if (!self->path) throw UnsupportedError("Semantic keys require a desktop platform");
    auto path = *self->path;
    auto write = [path, text = encodeSemanticKeyJson(key)]() mutable {
      writeKeyFile(path, text);
      seal_crypto::wipe(text);
    };
    co_await WorkerPool::shared().run(std::move(write));

    // The new key is already in place here. If chmod is not confirmed the call throws but the file
    // stays, and the next ensure loads it.
    ProcessOptions chmod;
    chmod.argv = {"chmod", "600", path.string()};
    bool confirmed = false;
    try {
      auto result = co_await runProcess(std::move(chmod));
      confirmed = result.exitCode == 0 && !result.timedOut;
    } catch (const AppError& error) {
      // Reported below as the one failure the caller knows.
      logFailure("semanticKey", "chmod did not run", error.what());
    }
    if (!confirmed) throw SemanticKeyFileError("Failed to protect semantic key: " + path.string());
  }

  static Task<SemanticKey> ensureNow(std::shared_ptr<State> self) {
    auto found = co_await load(self);
    if (found.key) co_return *found.key;
    if (found.exists) throw FormatError("Invalid semantic key file");
    auto key = newSemanticKey(1);
    co_await store(self, key);
    co_return key;
  }

  static Task<SemanticKey> rotateNow(std::shared_ptr<State> self) {
    auto found = co_await load(self);
    if (!found.key && found.exists) throw FormatError("Invalid semantic key file");
    // The next version would overflow the signed 64-bit number, so a key at the maximum is refused
    // before anything is written.
    if (found.key && found.key->version == std::numeric_limits<std::int64_t>::max()) {
      throw FormatError("Invalid semantic key file");
    }
    // Version 4 becomes 5; without a file the first key gets 1, as in ensure.
    auto key = newSemanticKey(found.key ? found.key->version + 1 : 1);
    co_await store(self, key);
    co_return key;
  }
};

SemanticKeyFile::SemanticKeyFile(std::optional<std::string> home) : state_(std::make_shared<State>()) {
  state_->path = keyFilePath(home);
}

SemanticKeyFile SemanticKeyFile::fromEnvironment() {
  const char* home = std::getenv("HOME");
  return SemanticKeyFile(home ? std::optional<std::string>(home) : std::nullopt);
}

SemanticKeyFile& SemanticKeyFile::forProcess() {
  // HOME is read on the first call only; later changes to it do not move the file.
  static SemanticKeyFile instance = fromEnvironment();
  return instance;
}

const std::optional<std::filesystem::path>& SemanticKeyFile::path() const { return state_->path; }

Task<std::optional<SemanticKey>> SemanticKeyFile::read() const {
  auto found = co_await State::load(state_);
  co_return found.key;
}

Task<SemanticKey> SemanticKeyFile::ensure() {
  // Captures the shared state rather than `this`, so the queued work stays valid if this object
  // goes before its turn.
  return toTask(state_->chain.enqueue<SemanticKey>(0, [state = state_] { return State::ensureNow(state); }));
}

Task<SemanticKey> SemanticKeyFile::rotate() {
  return toTask(state_->chain.enqueue<SemanticKey>(0, [state = state_] { return State::rotateNow(state); }));
}

Task<std::optional<SemanticKey>> readSemanticKey() { return SemanticKeyFile::forProcess().read(); }
Task<SemanticKey> ensureSemanticKey() { return SemanticKeyFile::forProcess().ensure(); }
Task<SemanticKey> rotateSemanticKey() { return SemanticKeyFile::forProcess().rotate(); }

}  // namespace vessa
