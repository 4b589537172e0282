#include "data/chat/raw_transcript_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <algorithm>
#include <dirent.h>

#include "core/c_handle.h"
#include "core/event_loop.h"
#include "core/file_io.h"
#include "core/utf16.h"
#include "core/utf8.h"
#include "core/base64.h"
#include "core/log.h"
#include "core/worker_pool.h"
#include "platform/path_provider.h"

namespace vessa {
namespace {

// A touch rewrites the manifest at most this often, so frequent readers do not.
constexpr std::int64_t kTouchIntervalMs = 60000;

[[noreturn]] void failIo(std::string_view what, const std::filesystem::path& file) {
  throw PlatformError("raw_cache_io_failed", std::string(what) + " " + file.filename().string() + " failed",
                      std::strerror(errno));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Close reports late write errors of some file systems.
  bool close() {
    int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

Descriptor openForRead(const std::filesystem::path& file) {
  return Descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
}

std::int64_t lengthOf(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return info.st_size;
}

// Up to `count` bytes from `offset`; fewer when the file is shorter.
std::string readAt(const Descriptor& fd, std::int64_t offset, std::int64_t count, const std::filesystem::path& file) {
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    auto got = ::pread(fd.get(), bytes.data() + filled, bytes.size() - filled,
                       static_cast<off_t>(offset + static_cast<std::int64_t>(filled)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failIo("reading", file);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

// The files of one key, used on a worker inside the key's turn.
class KeyFiles {
 public:
  // `name` is the key's base name.
  KeyFiles(std::filesystem::path directory, const std::string& name)
      : directory_(std::move(directory)), raw_(directory_ / (name + ".jsonl")), manifest_(directory_ / (name + ".meta.json")) {}

  std::int64_t rawLength() const { return lengthOf(raw_); }

  std::optional<RawCacheManifest> readManifest() const {
    auto fd = openForRead(manifest_);
    if (!fd) return std::nullopt;
    try {
      return decodeRawCacheManifest(readAt(fd, 0, lengthOf(manifest_), manifest_));
    } catch (const PlatformError&) {
      return std::nullopt;  // an unreadable manifest counts as absent
    }
  }

  void writeManifest(const RawCacheManifest& manifest) const { replaceFile(manifest_, encodeRawCacheManifest(manifest)); }

  // The fingerprint of host window [start, end), read from the raw file whose
  // first byte is host byte `fileStart`.
  std::string fingerprint(std::int64_t fileStart, std::int64_t start, std::int64_t end) const {
    auto offset = fingerprintOffsetFor(start, end);
    if (offset < 0 || offset < fileStart) return {};
    auto fd = openForRead(raw_);
    if (!fd) return {};
    return rawFingerprintHex(readAt(fd, offset - fileStart, end - offset, raw_));
  }

  std::string readRaw(std::int64_t offset, std::int64_t count) const {
    auto fd = openForRead(raw_);
    if (!fd) failIo("opening", raw_);
    return readAt(fd, offset, count, raw_);
  }

  void replaceRaw(std::string_view bytes) const { replaceFile(raw_, bytes); }

  // Bytes freed; file-system errors are ignored, as a sweep tries again later.
  std::int64_t removeBoth() const {
    auto freed = rawLength() + lengthOf(manifest_);
    ::unlink(raw_.c_str());
    ::unlink(manifest_.c_str());
    return freed;
  }

  void appendRaw(std::string_view bytes) const {
    ensureDirectory();
    Descriptor fd(::open(raw_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) failIo("opening", raw_);
    if (!writeAllToFd(fd.get(), bytes) || !fd.close()) failIo("appending to", raw_);
  }

  // The kernel copies the old bytes behind the new ones (sharing extents where
  // the file system can), so they never pass through this process.
  void prependRaw(std::string_view bytes) const {
    auto next = nextOf(raw_);
    Descriptor out = createNext(next);
    auto source = openForRead(raw_);
    bool written = writeAllToFd(out.get(), bytes);
    if (written && source) {
      auto remaining = lengthOf(raw_);
      while (written && remaining > 0) {
        auto copied = ::copy_file_range(source.get(), nullptr, out.get(), nullptr,
                                        static_cast<std::size_t>(remaining), 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
          written = copyByReading(source, out, static_cast<std::int64_t>(bytes.size()));
          break;
        }
        if (copied <= 0) written = false;
        else remaining -= copied;
      }
    }
    finishNext(std::move(out), next, raw_, written);
  }

 private:
  static std::filesystem::path nextOf(const std::filesystem::path& target) {
    auto next = target;
    next += ".next";
    return next;
  }

  void ensureDirectory() const { createPrivateDirectories(directory_); }

  Descriptor createNext(const std::filesystem::path& next) const {
    ensureDirectory();
    Descriptor fd(::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) failIo("creating", next);
    // A file left by an older run may carry wider permissions.
    ::fchmod(fd.get(), 0600);
    return fd;
  }

  void finishNext(Descriptor fd, const std::filesystem::path& next, const std::filesystem::path& target,
                  bool written) const {
    if (!written || ::fsync(fd.get()) != 0 || !fd.close()) {
      int saved = errno;
      ::unlink(next.c_str());
      errno = saved;
      failIo("writing", next);
    }
    if (::rename(next.c_str(), target.c_str()) != 0) {
      int saved = errno;
      ::unlink(next.c_str());
      errno = saved;
      failIo("renaming", next);
    }
  }

  void replaceFile(const std::filesystem::path& target, std::string_view bytes) const {
    auto next = nextOf(target);
    Descriptor fd = createNext(next);
    bool written = writeAllToFd(fd.get(), bytes);
    finishNext(std::move(fd), next, target, written);
  }

  // The copy for file systems that cannot copy between files in the kernel;
  // `out` already holds `written` bytes.
  bool copyByReading(const Descriptor& source, const Descriptor& out, std::int64_t written) const {
    if (::lseek(out.get(), static_cast<off_t>(written), SEEK_SET) < 0) return false;
    constexpr std::int64_t chunk = 1 << 20;
    auto length = lengthOf(raw_);
    for (std::int64_t offset = 0; offset < length; offset += chunk) {
      if (!writeAllToFd(out.get(), readAt(source, offset, std::min(chunk, length - offset), raw_))) return false;
    }
    return true;
  }

  std::filesystem::path directory_;
  std::filesystem::path raw_;
  std::filesystem::path manifest_;
};

// The stored entry as every operation first reads it.
struct Snapshot {
  std::int64_t diskLength = 0;
  bool hasManifest = false;
  RawCacheManifest view;
  std::int64_t fingerprintOffset = -1;
  std::string fingerprint;
  bool storageValid = true;
};

Snapshot snapshotOf(const KeyFiles& files) {
  Snapshot snapshot;
  snapshot.diskLength = files.rawLength();
  auto stored = files.readManifest();
  snapshot.hasManifest = stored.has_value();
  snapshot.view = stored.value_or(defaultManifest()).forStorageLength(snapshot.diskLength);
  snapshot.fingerprintOffset = fingerprintOffsetFor(snapshot.view.startOffset, snapshot.view.endOffset);
  snapshot.fingerprint = files.fingerprint(snapshot.view.startOffset, snapshot.view.startOffset, snapshot.view.endOffset);
  snapshot.storageValid = rawCacheStorageIsValid(snapshot.fingerprint, snapshot.fingerprintOffset, snapshot.view,
                                                 snapshot.hasManifest, snapshot.diskLength);
  return snapshot;
}

// A valid entry whose window, epoch, generation and identity are the ones the
// caller read.
template <class Request>
bool stillAsRead(const Snapshot& snapshot, std::int64_t epoch, const Request& request) {
  const auto& seen = snapshot.view;
  return snapshot.storageValid && snapshot.diskLength == request.expectedEndOffset - request.expectedStartOffset &&
         seen.startOffset == request.expectedStartOffset && seen.endOffset == request.expectedEndOffset &&
         epoch == request.expectedEpoch && seen.generation == request.expectedGeneration &&
         seen.identity == request.expectedIdentity;
}

RawCacheManifest touch(const KeyFiles& files, std::optional<RawCacheManifest> given, std::int64_t nowMs) {
  auto manifest = given ? std::move(*given) : files.readManifest().value_or(defaultManifest());
  if (nowMs - manifest.lastAccessMs <= kTouchIntervalMs) return manifest;
  manifest.lastAccessMs = nowMs;
  files.writeManifest(manifest);
  return manifest;
}

// Fingerprint fields of the window [start, end) as now on disk.
void stampFingerprint(RawCacheManifest& manifest, const KeyFiles& files) {
  manifest.fingerprintOffset = fingerprintOffsetFor(manifest.startOffset, manifest.endOffset);
  manifest.fingerprint = files.fingerprint(manifest.startOffset, manifest.startOffset, manifest.endOffset);
}

std::int64_t wallMillisNow() { return EventLoop::current().clock().wallMicrosSinceEpoch() / 1000; }

template <class T>
struct Outcome {
  T value;
  bool bumpEpoch = false;
};

}  // namespace

std::filesystem::path RawTranscriptStore::directoryIn(const PathProvider& paths) {
  return paths.applicationSupportDirectory() / "agent_raw";
}

RawTranscriptStore::RawTranscriptStore(std::filesystem::path directory, std::int64_t sweepLimitBytes)
    : directory_(std::move(directory)), sweepLimitBytes_(sweepLimitBytes) {}

std::filesystem::path RawTranscriptStore::rawFile(const std::string& key) const {
  return directory_ / (rawCacheBaseName(key) + ".jsonl");
}

std::filesystem::path RawTranscriptStore::manifestFile(const std::string& key) const {
  return directory_ / (rawCacheBaseName(key) + ".meta.json");
}

std::int64_t RawTranscriptStore::cachedRawEpoch(const std::string& key) const {
  auto it = epochs_.find(rawCacheBaseName(key));
  return it == epochs_.end() ? 0 : it->second;
}

// `work` runs on a worker with the key's files, its epoch and the time, and
// returns an Outcome; the epoch is moved on back on the loop, still inside the
// key's turn, so no later operation of the key sees the old one. Turns and
// epochs go by base name, which the sweeper can read back from any file name,
// hashed ones too.
template <class T, class Work>
Task<T> RawTranscriptStore::serialized(std::string key, Work work) {
  co_return co_await serializedByName<T>(rawCacheBaseName(key), std::move(work));
}

template <class T, class Work>
Task<T> RawTranscriptStore::serializedByName(std::string name, Work work) {
  auto shared = std::make_shared<const Work>(std::move(work));
  auto future = writeChains_.enqueue<T>(name, [this, name, shared] { return runTurn<T>(name, shared); });
  co_return co_await future;
}

template <class T, class Work>
Task<T> RawTranscriptStore::runTurn(std::string name, std::shared_ptr<const Work> work) {
  auto it = epochs_.find(name);
  auto epoch = it == epochs_.end() ? 0 : it->second;
  auto nowMs = wallMillisNow();
  // Named, not a temporary: g++ 12 destroys lambda temporaries of a co_await twice.
  auto job = [files = KeyFiles(directory_, name), epoch, nowMs, work] { return (*work)(files, epoch, nowMs); };
  auto outcome = co_await WorkerPool::shared().run(std::move(job));
  if (outcome.bumpEpoch) ++epochs_[name];
  co_return std::move(outcome.value);
}

Task<std::string> RawTranscriptStore::readCachedRawTail(std::string key, std::int64_t n) {
  if (n <= 0) co_return std::string();
  auto work = [n](const KeyFiles& files, std::int64_t, std::int64_t nowMs) {
    touch(files, std::nullopt, nowMs);
    auto length = files.rawLength();
    if (length == 0) return Outcome<std::string>{std::string()};
    auto start = std::max<std::int64_t>(0, length - n);
    return Outcome<std::string>{decodeUtf8Lenient(files.readRaw(start, length - start))};
  };
  co_return co_await serialized<std::string>(std::move(key), std::move(work));
}

Task<RawCacheState> RawTranscriptStore::readCachedRawState(std::string key) {
  auto work = [](const KeyFiles& files, std::int64_t epoch, std::int64_t nowMs) {
        auto snapshot = snapshotOf(files);
        if (snapshot.hasManifest) snapshot.view = touch(files, snapshot.view, nowMs);
        RawCacheState state;
        state.diskLength = snapshot.diskLength;
        state.epoch = epoch;
        state.manifest = snapshot.view;
        state.fingerprintOffset = snapshot.fingerprintOffset;
        state.fingerprint = snapshot.fingerprint;
        state.hasManifest = snapshot.hasManifest;
        state.startOffset = snapshot.view.startOffset;
        state.endOffset = snapshot.view.endOffset;
        state.startIsLineBoundary = snapshot.view.startIsLineBoundary;
        state.storageValid = snapshot.storageValid;
        return Outcome<RawCacheState>{std::move(state)};
      };
  co_return co_await serialized<RawCacheState>(std::move(key), std::move(work));
}

Task<std::string> RawTranscriptStore::readCachedRawRangeBytes(std::string key, std::int64_t start, std::int64_t end) {
  if (start < 0 || end < start) {
    throw ArgumentError("range start " + std::to_string(start) + " is outside 0.." + std::to_string(end));
  }
  auto work = [start, end](const KeyFiles& files, std::int64_t, std::int64_t nowMs) {
        auto snapshot = snapshotOf(files);
        touch(files, snapshot.view, nowMs);
        if (!snapshot.storageValid || start < snapshot.view.startOffset || end > snapshot.view.endOffset) {
          throw RawCacheCoverageMiss("bytes " + std::to_string(start) + ".." + std::to_string(end) + " are not stored");
        }
        if (start == end) return Outcome<std::string>{std::string()};
        auto bytes = files.readRaw(start - snapshot.view.startOffset, end - start);
        if (static_cast<std::int64_t>(bytes.size()) != end - start) {
          throw RawCacheCoverageMiss("the stored copy shrank while it was read");
        }
        return Outcome<std::string>{std::move(bytes)};
      };
  co_return co_await serialized<std::string>(std::move(key), std::move(work));
}

Task<std::int64_t> RawTranscriptStore::cachedRawLength(std::string key) {
  auto measure = [file = rawFile(key)] { return lengthOf(file); };
  co_return co_await WorkerPool::shared().run(std::move(measure));
}

Task<void> RawTranscriptStore::writeCachedRawAtomic(std::string key, std::string text) {
  co_await writeCachedRawBytesAtomic(std::move(key), std::move(text));
}

Task<void> RawTranscriptStore::writeCachedRawBytesAtomic(std::string key, std::string bytes) {
  auto work = [bytes = std::move(bytes)](const KeyFiles& files, std::int64_t,
                                                                          std::int64_t nowMs) {
    files.replaceRaw(bytes);
    auto length = static_cast<std::int64_t>(bytes.size());
    auto manifest = files.readManifest().value_or(defaultManifest());
    manifest.schemaVersion = 2;
    manifest.size = length;
    manifest.verifiedLength = length;
    manifest.startOffset = 0;
    manifest.endOffset = length;
    manifest.verifiedStartOffset = 0;
    manifest.verifiedEndOffset = 0;
    manifest.startIsLineBoundary = true;
    manifest.lastAccessMs = nowMs;
    stampFingerprint(manifest, files);
    files.writeManifest(manifest);
    return Outcome<bool>{true, true};
  };
  co_await serialized<bool>(std::move(key), std::move(work));
}

Task<bool> RawTranscriptStore::appendCachedRawVersionedIf(std::string key, RawAppendRequest request) {
  auto work = [request = std::move(request)](const KeyFiles& files, std::int64_t epoch, std::int64_t nowMs) {
        auto snapshot = snapshotOf(files);
        const auto& old = snapshot.view;
        if (!stillAsRead(snapshot, epoch, request)) {
          return Outcome<bool>{false};
        }
        auto n = static_cast<std::int64_t>(request.bytes.size());
        if (n > 0) files.appendRaw(request.bytes);
        auto manifest = old;
        manifest.schemaVersion = 2;
        manifest.identity = request.newIdentity;
        manifest.size = request.newSize;
        manifest.verifiedLength = snapshot.diskLength + n;
        manifest.endOffset = request.expectedEndOffset + n;
        manifest.verifiedEndOffset = request.verifiedLength.value_or(manifest.endOffset);
        manifest.lastAccessMs = nowMs;
        stampFingerprint(manifest, files);
        files.writeManifest(manifest);
        return Outcome<bool>{true};
      };
  co_return co_await serialized<bool>(std::move(key), std::move(work));
}

Task<bool> RawTranscriptStore::replaceCachedRawVersionedIf(std::string key, RawReplaceRequest request) {
  auto work = [request = std::move(request)](const KeyFiles& files, std::int64_t epoch, std::int64_t nowMs) {
        auto diskLength = files.rawLength();
        auto stored = files.readManifest();
        auto old = stored.value_or(defaultManifest()).forStorageLength(diskLength);
        if (old.startOffset != request.expectedStartOffset || old.endOffset != request.expectedEndOffset ||
            epoch != request.expectedEpoch || old.generation != request.expectedGeneration ||
            old.identity != request.expectedIdentity) {
          return Outcome<bool>{false};
        }
        files.replaceRaw(request.bytes);
        bool existed = stored.has_value() || diskLength != 0;
        auto n = static_cast<std::int64_t>(request.bytes.size());
        RawCacheManifest manifest = old;
        manifest.schemaVersion = 2;
        if (existed) manifest.generation = old.generation + 1;
        manifest.identity = request.newIdentity;
        manifest.size = request.newSize;
        manifest.verifiedLength = n;
        manifest.startOffset = manifest.verifiedStartOffset = request.startOffset;
        manifest.endOffset = manifest.verifiedEndOffset = request.startOffset + n;
        manifest.startIsLineBoundary = request.startIsLineBoundary;
        manifest.lastAccessMs = nowMs;
        stampFingerprint(manifest, files);
        files.writeManifest(manifest);
        return Outcome<bool>{true, existed};
      };
  co_return co_await serialized<bool>(std::move(key), std::move(work));
}

Task<bool> RawTranscriptStore::verifyCachedRawIf(std::string key, RawVerifyRequest request) {
  auto work = [request = std::move(request)](const KeyFiles& files, std::int64_t epoch, std::int64_t nowMs) {
        auto snapshot = snapshotOf(files);
        const auto& old = snapshot.view;
        if (!stillAsRead(snapshot, epoch, request) ||
            files.fingerprint(old.startOffset, request.expectedStartOffset, request.expectedEndOffset) !=
                request.expectedFingerprint) {
          return Outcome<bool>{false};
        }
        auto manifest = old;
        manifest.schemaVersion = 2;
        manifest.identity = request.newIdentity;
        manifest.size = request.newSize;
        manifest.verifiedLength = snapshot.diskLength;
        manifest.startOffset = manifest.verifiedStartOffset = request.expectedStartOffset;
        manifest.endOffset = manifest.verifiedEndOffset = request.expectedEndOffset;
        manifest.fingerprintOffset = fingerprintOffsetFor(request.expectedStartOffset, request.expectedEndOffset);
        manifest.fingerprint = request.expectedFingerprint;
        manifest.lastAccessMs = nowMs;
        files.writeManifest(manifest);
        return Outcome<bool>{true};
      };
  co_return co_await serialized<bool>(std::move(key), std::move(work));
}

Task<bool> RawTranscriptStore::prependCachedRawVersionedIf(std::string key, RawPrependRequest request) {
  auto work = [request = std::move(request)](const KeyFiles& files, std::int64_t epoch, std::int64_t nowMs) {
        auto snapshot = snapshotOf(files);
        if (!snapshot.hasManifest) return Outcome<bool>{false};
        const auto& old = snapshot.view;
        auto n = static_cast<std::int64_t>(request.bytes.size());
        if (!snapshot.storageValid || epoch != request.expectedEpoch ||
            old.startOffset != request.expectedStartOffset || old.generation != request.expectedGeneration ||
            old.identity != request.expectedIdentity || request.newStartOffset < 0 ||
            request.newStartOffset + n != request.expectedStartOffset ||
            old.verifiedStartOffset != old.startOffset || old.verifiedEndOffset != old.endOffset) {
          return Outcome<bool>{false};
        }
        files.prependRaw(request.bytes);
        auto manifest = old;
        manifest.schemaVersion = 2;
        manifest.verifiedLength = snapshot.diskLength + n;
        manifest.startOffset = manifest.verifiedStartOffset = request.newStartOffset;
        manifest.startIsLineBoundary = request.startIsLineBoundary;
        manifest.lastAccessMs = nowMs;
        stampFingerprint(manifest, files);
        files.writeManifest(manifest);
        return Outcome<bool>{true};
      };
  co_return co_await serialized<bool>(std::move(key), std::move(work));
}

namespace {

constexpr std::int64_t kStaleTemporarySeconds = 3600;

struct ListedFile {
  std::filesystem::path path;
  std::string name;  // base name of the key, or empty for a file of no key
  bool temporary = false;
  std::int64_t length = 0;
  std::int64_t modifiedSeconds = 0;
};

// The base name a file of the store belongs to, or nothing.
std::optional<std::string> entryNameOf(std::string_view fileName) {
  for (std::string_view suffix : {".jsonl.next", ".meta.json.next", ".jsonl", ".meta.json"}) {
    if (!fileName.ends_with(suffix)) continue;
    auto rest = fileName.substr(0, fileName.size() - suffix.size());
    if (rest.size() == 66 && rest.ends_with(".h") &&
        rest.substr(0, 64).find_first_not_of("0123456789abcdef") == std::string_view::npos) {
      return std::string(rest);
    }
    auto key = base64UrlDecode(rest);
    if (!key || decodeUtf8Lenient(*key) != *key || rawCacheBaseName(*key) != rest) return std::nullopt;
    return std::string(rest);
  }
  return std::nullopt;
}

std::vector<ListedFile> listStore(const std::filesystem::path& directory) {
  std::vector<ListedFile> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    auto fileName = entry.path().filename().string();
    ListedFile file{.path = entry.path(), .temporary = fileName.ends_with(".next"), .length = info.st_size,
                    .modifiedSeconds = info.st_mtim.tv_sec};
    auto name = entryNameOf(fileName);
    if (!name && !file.temporary) continue;
    file.name = name.value_or("");
    files.push_back(std::move(file));
  }
  return files;
}

// What the sweep reports for an entry: its key, or its name when hashed.
std::string keyOfName(const std::string& name) {
  if (name.ends_with(".h")) return name;
  return base64UrlDecode(name).value_or(name);
}

}  // namespace

Task<std::int64_t> RawTranscriptStore::deleteStaleTemporary(std::string name, std::filesystem::path file,
                                                            std::int64_t cutoffSeconds) {
  auto work = [file, cutoffSeconds](const KeyFiles&, std::int64_t, std::int64_t) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || info.st_mtim.tv_sec >= cutoffSeconds) return Outcome<std::int64_t>{0};
    if (::unlink(file.c_str()) != 0) return Outcome<std::int64_t>{0};
    return Outcome<std::int64_t>{info.st_size};
  };
  co_return co_await serializedByName<std::int64_t>(std::move(name), std::move(work));
}

Task<RawCacheSweepReport> RawTranscriptStore::sweepCachedRaw(std::set<std::string> protectedKeys) {
  auto cutoffSeconds = wallMillisNow() / 1000 - kStaleTemporarySeconds;
  auto list = [directory = directory_] { return listStore(directory); };
  auto files = co_await WorkerPool::shared().run(std::move(list));

  std::int64_t total = 0;
  std::int64_t freed = 0;
  std::set<std::string> names;
  for (const auto& file : files) {
    total += file.length;
    if (!file.temporary) names.insert(file.name);
  }
  for (const auto& file : files) {
    if (!file.temporary || file.modifiedSeconds >= cutoffSeconds) continue;
    auto lockName = file.name.empty() ? file.path.string() : file.name;
    freed += co_await deleteStaleTemporary(std::move(lockName), file.path, cutoffSeconds);
  }

  RawCacheSweepReport report;
  if (total - freed <= sweepLimitBytes_) co_return report;

  struct Candidate {
    std::string name;
    std::string key;
    std::int64_t lastAccessMs = 0;
  };
  std::vector<Candidate> candidates;
  for (const auto& name : names) {
    auto readAccess = [](const KeyFiles& files, std::int64_t, std::int64_t) {
      return Outcome<std::int64_t>{files.readManifest().value_or(RawCacheManifest{.lastAccessMs = 0}).lastAccessMs};
    };
    auto lastAccessMs = co_await serializedByName<std::int64_t>(name, std::move(readAccess));
    candidates.push_back({name, keyOfName(name), lastAccessMs});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.lastAccessMs != b.lastAccessMs) return a.lastAccessMs < b.lastAccessMs;
    return toUtf16(a.key) < toUtf16(b.key);
  });

  auto remaining = total - freed;
  for (const auto& candidate : candidates) {
    if (remaining <= sweepLimitBytes_) break;
    // Pins are looked at inside the entry's turn, so a pin taken while the
    // sweep waited still holds.
    auto isPinned = [&] { return protectedKeys.contains(candidate.key) || pins_.contains(candidate.key); };
    auto evict = [](const KeyFiles& files, std::int64_t, std::int64_t) {
      auto length = files.rawLength();
      auto manifest = files.readManifest();
      if (manifest) {
        auto view = manifest->forStorageLength(length);
        if (view.verifiedStartOffset != view.startOffset || view.verifiedEndOffset != view.endOffset) {
          return Outcome<std::int64_t>{-1};
        }
      }
      return Outcome<std::int64_t>{files.removeBoth(), true};
    };
    std::int64_t result = 0;
    auto name = candidate.name;
    auto future = writeChains_.enqueue<std::int64_t>(name, [this, name, isPinned, evict]() -> Task<std::int64_t> {
      if (isPinned()) return []() -> Task<std::int64_t> { co_return -2; }();
      return runTurn<std::int64_t>(name, std::make_shared<const decltype(evict)>(evict));
    });
    result = co_await future;
    if (result == -2) {
      report.skippedPinned.push_back(candidate.key);
    } else if (result == -1) {
      report.skippedUnverified.push_back(candidate.key);
    } else if (result >= 1) {
      remaining -= result;
      freed += result;
      report.evicted.push_back(candidate.key);
    }
  }
  co_return report;
}

}  // namespace vessa
