/*
 * Reads and writes the two files of one cache key, the raw ".jsonl" and its ".meta.json" manifest.
 * Replacing or prepending goes through createNext, a write and finishNext: the new content is
 * built in a ".next" file and renamed over the target, so a reader finds either the old file or
 * the new one whole. Appending writes in place. The ".next" name is fixed for each target, so
 * writes to one key must not overlap. The free functions at the end combine file contents and
 * manifest into a snapshot, an access time or a fingerprint.
 */
#include "data/chat/raw_store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/base/errors.h"
#include "core/io/file_io.h"
#include "platform/path_provider.h"

namespace vessa::raw_store {
namespace {

// A touch rewrites the manifest at most this often, so frequent readers do not.
constexpr std::int64_t kTouchIntervalMs = 60000;

// Reports the current errno, so it must be called before anything else can change it.
[[noreturn]] void failIo(std::string_view what, const std::filesystem::path& file) {
  throw PlatformError("raw_cache_io_failed", std::string(what) + " " + file.filename().string() + " failed",
                      std::strerror(errno));
}

// Gives an empty Descriptor instead of throwing, so each caller decides what a failed open means.
// A symbolic link in the file's place is not opened.
Descriptor openForRead(const std::filesystem::path& file) {
  return Descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
}

// Up to `count` bytes from `offset`; fewer when the file is shorter.
std::string readAt(const Descriptor& fd, std::int64_t offset, std::int64_t count, const std::filesystem::path& file) {
  // A negative count is treated as 0 and gives an empty string.
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    auto got = ::pread(fd.get(), bytes.data() + filled, bytes.size() - filled,
                       static_cast<off_t>(offset + static_cast<std::int64_t>(filled)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failIo("reading", file);
    // End of file: 50 bytes asked at offset 80 of a 100-byte file give 20, and the resize below
    // drops the unused rest.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

std::filesystem::path nextOf(const std::filesystem::path& target) {
  auto next = target;
  next += ".next";
  return next;
}

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

bool Descriptor::close() {
  // The descriptor is given up before the call so that the destructor cannot close the same number
  // again. The result matters because some write errors appear only on closing.
  int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0;
}

// A file that is missing or not a regular file counts as 0 bytes, the same as an empty one.
std::int64_t lengthOf(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return info.st_size;
}

KeyFiles::KeyFiles(std::filesystem::path directory, const std::string& name)
    : directory_(std::move(directory)), raw_(directory_ / (name + ".jsonl")), manifest_(directory_ / (name + ".meta.json")) {}

std::optional<RawCacheManifest> KeyFiles::readManifest() const {
  auto fd = openForRead(manifest_);
  if (!fd) return std::nullopt;
  try {
    return decodeRawCacheManifest(readAt(fd, 0, lengthOf(manifest_), manifest_));
  } catch (const PlatformError&) {
    return std::nullopt;  // an unreadable manifest counts as absent
  }
}

void KeyFiles::writeManifest(const RawCacheManifest& manifest) const {
  replaceFile(manifest_, encodeRawCacheManifest(manifest));
}

// `start` and `end` are offsets in the whole transcript, and `fileStart` is the transcript offset
// of the raw file's first byte. With fileStart 1000, a fingerprint offset of 1500 and end 1600,
// 100 bytes are read at file position 500. The result is empty when the offset is negative, lies
// before the file or the file cannot be opened.
std::string KeyFiles::fingerprint(std::int64_t fileStart, std::int64_t start, std::int64_t end) const {
  auto offset = fingerprintOffsetFor(start, end);
  if (offset < 0 || offset < fileStart) return {};
  auto fd = openForRead(raw_);
  if (!fd) return {};
  return rawFingerprintHex(readAt(fd, offset - fileStart, end - offset, raw_));
}

std::string KeyFiles::readRaw(std::int64_t offset, std::int64_t count) const {
  auto fd = openForRead(raw_);
  // Unlike fingerprint and readManifest, a file that cannot be opened is an error here.
  if (!fd) failIo("opening", raw_);
  return readAt(fd, offset, count, raw_);
}

void KeyFiles::replaceRaw(std::string_view bytes) const { replaceFile(raw_, bytes); }

std::int64_t KeyFiles::removeBoth() const {
  // Measured before the files go, since lengthOf gives 0 for a missing file.
  auto freed = rawLength() + lengthOf(manifest_);
  ::unlink(raw_.c_str());
  ::unlink(manifest_.c_str());
  return freed;
}

void KeyFiles::appendRaw(std::string_view bytes) const {
  ensureDirectory();
  Descriptor fd(::open(raw_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) failIo("opening", raw_);
  // Closed explicitly so that an error reported only on closing also fails the append.
  if (!writeAllToFd(fd.get(), bytes) || !fd.close()) failIo("appending to", raw_);
}

// The kernel copies the old bytes behind the new ones (sharing extents where
// the file system can), so they never pass through this process.
void KeyFiles::prependRaw(std::string_view bytes) const {
  auto next = nextOf(raw_);
  Descriptor out = createNext(next);
  auto source = openForRead(raw_);
  bool written = writeAllToFd(out.get(), bytes);
  if (written && source) {
    auto remaining = lengthOf(raw_);
    // One call may copy less than asked, so the loop runs until the measured length is used up. A
    // call that copies nothing before then counts as a failed write.
    while (written && remaining > 0) {
      auto copied = ::copy_file_range(source.get(), nullptr, out.get(), nullptr,
                                      static_cast<std::size_t>(remaining), 0);
      if (copied < 0 && errno == EINTR) continue;
      // These errors mean the kernel cannot copy between these files. The fallback copies all the
      // old bytes again, even if some had already gone over.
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

void KeyFiles::ensureDirectory() const {
  createPrivateDirectories(directory_);
  // Only folders it makes come out private; one left by an older run or
  // another tool is tightened here.
  struct stat info {};
  // lstat is used so that a link in the directory's place is left alone.
  if (::lstat(directory_.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 07777) != 0700) {
    ::chmod(directory_.c_str(), 0700);
  }
}

Descriptor KeyFiles::createNext(const std::filesystem::path& next) const {
  ensureDirectory();
  // O_TRUNC drops whatever an interrupted write left under the same name.
  Descriptor fd(::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) failIo("creating", next);
  // A file left by an older run may carry wider permissions.
  ::fchmod(fd.get(), 0600);
  return fd;
}

// Takes over the descriptor and either puts the file in place or removes it and throws.
void KeyFiles::finishNext(Descriptor fd, const std::filesystem::path& next, const std::filesystem::path& target,
                          bool written) const {
  // The data is synced before the rename; otherwise a crash could leave the target's name on
  // incomplete content.
  if (!written || ::fsync(fd.get()) != 0 || !fd.close()) {
    // unlink may change errno, which failIo still has to report.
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

void KeyFiles::replaceFile(const std::filesystem::path& target, std::string_view bytes) const {
  auto next = nextOf(target);
  Descriptor fd = createNext(next);
  bool written = writeAllToFd(fd.get(), bytes);
  finishNext(std::move(fd), next, target, written);
}

// The copy for file systems that cannot copy between files in the kernel;
// `out` already holds `written` bytes.
bool KeyFiles::copyByReading(const Descriptor& source, const Descriptor& out, std::int64_t written) const {
  // Goes back to just behind the prepended bytes, so a partial kernel copy is overwritten.
  if (::lseek(out.get(), static_cast<off_t>(written), SEEK_SET) < 0) return false;
  constexpr std::int64_t chunk = 1 << 20;
  auto length = lengthOf(raw_);
  for (std::int64_t offset = 0; offset < length; offset += chunk) {
    // At most 1 MiB is held at a time; a file of 2.5 MiB goes over as 1, 1 and 0.5 MiB.
    if (!writeAllToFd(out.get(), readAt(source, offset, std::min(chunk, length - offset), raw_))) return false;
  }
  return true;
}

Snapshot snapshotOf(const KeyFiles& files) {
  Snapshot snapshot;
  snapshot.diskLength = files.rawLength();
  auto stored = files.readManifest();
  snapshot.hasManifest = stored.has_value();
  // The manifest is fitted to the length found on disk before its offsets are used; without a
  // manifest the default one takes its place.
  snapshot.view = stored.value_or(defaultManifest()).forStorageLength(snapshot.diskLength);
  snapshot.fingerprintOffset = fingerprintOffsetFor(snapshot.view.startOffset, snapshot.view.endOffset);
  // Computed from the bytes on disk and not taken from the manifest, so the validity check below
  // has the actual content to judge.
  snapshot.fingerprint = files.fingerprint(snapshot.view.startOffset, snapshot.view.startOffset, snapshot.view.endOffset);
  snapshot.storageValid = rawCacheStorageIsValid(snapshot.fingerprint, snapshot.fingerprintOffset, snapshot.view,
                                                 snapshot.hasManifest, snapshot.diskLength);
  return snapshot;
}

// A manifest passed in saves reading the file again. The one in force is returned whether or not
// it was written.
RawCacheManifest touch(const KeyFiles& files, std::optional<RawCacheManifest> given, std::int64_t nowMs) {
  auto manifest = given ? std::move(*given) : files.readManifest().value_or(defaultManifest());
  // Exactly 60000 ms since the last access writes nothing; 60001 does. A clock set back gives a
  // negative difference and also writes nothing.
  if (nowMs - manifest.lastAccessMs <= kTouchIntervalMs) return manifest;
  manifest.lastAccessMs = nowMs;
  files.writeManifest(manifest);
  return manifest;
}

// Changes only the manifest in memory. Its offsets must be set and the raw bytes already on disk,
// because the fingerprint is read from the file; the caller writes the manifest afterwards.
void stampFingerprint(RawCacheManifest& manifest, const KeyFiles& files) {
  manifest.fingerprintOffset = fingerprintOffsetFor(manifest.startOffset, manifest.endOffset);
  manifest.fingerprint = files.fingerprint(manifest.startOffset, manifest.startOffset, manifest.endOffset);
}

}  // namespace vessa::raw_store
