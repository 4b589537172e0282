#pragma once

// The file work of the raw transcript store, shared by its operations and
// its sweep. Used on workers, inside the turn of the key whose files it touches.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "domain/chat/parsing/raw_cache_manifest.h"

namespace vessa::raw_store {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Close reports late write errors of some file systems.
  bool close();

 private:
  int fd_;
};

// 0 for a missing file or one that is not regular.
std::int64_t lengthOf(const std::filesystem::path& file);

// The files of one key.
class KeyFiles {
 public:
  // `name` is the key's base name.
  KeyFiles(std::filesystem::path directory, const std::string& name);

  std::int64_t rawLength() const { return lengthOf(raw_); }
  // An unreadable or malformed manifest counts as absent.
  std::optional<RawCacheManifest> readManifest() const;
  void writeManifest(const RawCacheManifest& manifest) const;
  // The fingerprint of host window [start, end), read from the raw file whose
  // first byte is host byte `fileStart`.
  std::string fingerprint(std::int64_t fileStart, std::int64_t start, std::int64_t end) const;
  std::string readRaw(std::int64_t offset, std::int64_t count) const;
  void replaceRaw(std::string_view bytes) const;
  void appendRaw(std::string_view bytes) const;
  void prependRaw(std::string_view bytes) const;
  // Bytes freed; file-system errors are ignored, as a sweep tries again later.
  std::int64_t removeBoth() const;

 private:
  void ensureDirectory() const;
  Descriptor createNext(const std::filesystem::path& next) const;
  void finishNext(Descriptor fd, const std::filesystem::path& next, const std::filesystem::path& target,
                  bool written) const;
  void replaceFile(const std::filesystem::path& target, std::string_view bytes) const;
  bool copyByReading(const Descriptor& source, const Descriptor& out, std::int64_t written) const;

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

Snapshot snapshotOf(const KeyFiles& files);

// The manifest with its access time moved to `nowMs`, written only when the
// stored one is over a minute old.
RawCacheManifest touch(const KeyFiles& files, std::optional<RawCacheManifest> given, std::int64_t nowMs);

// Fingerprint fields of the manifest's window as now on disk.
void stampFingerprint(RawCacheManifest& manifest, const KeyFiles& files);

}  // namespace vessa::raw_store
