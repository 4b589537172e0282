#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <unordered_map>

#include "core/base/errors.h"
#include "core/async/single_flight.h"
#include "core/async/task.h"
#include "data/chat/raw_cache_pins.h"
#include "domain/chat/parsing/raw_cache_manifest.h"

namespace vessa {

class PathProvider;

// What a key's stored copy holds, as read from disk at one moment.
struct RawCacheState {
  std::int64_t diskLength = 0;
  std::int64_t epoch = 0;
  RawCacheManifest manifest;
  std::int64_t fingerprintOffset = -1;
  std::string fingerprint;
  bool hasManifest = false;
  std::int64_t startOffset = 0;
  std::int64_t endOffset = 0;
  bool startIsLineBoundary = true;
  bool storageValid = true;

  bool operator==(const RawCacheState&) const = default;
};

// The stored copy is damaged or does not hold the asked range; fetch it from the host.
VESSA_DECLARE_ERROR(RawCacheCoverageMiss, "raw-cache-coverage-miss", "Not in the transcript cache")

// Keys in the order the sweep met them.
struct RawCacheSweepReport {
  std::vector<std::string> evicted;
  std::vector<std::string> skippedPinned;
  std::vector<std::string> skippedUnverified;
};

// The parameter block of every conditional write: the state its caller read
// (window, epoch, generation, identity), what the host now says, and the
// operation's own values. Each operation reads only its fields:
// - append: bytes, the expected window and version, newIdentity, newSize,
//   verifiedLength (the new end when absent);
// - replace: the same without verifiedLength, plus startOffset and
//   startIsLineBoundary of the new window;
// - verify: the expected window and version, expectedFingerprint, newIdentity, newSize;
// - prepend: bytes, expectedStartOffset and the version, newStartOffset,
//   startIsLineBoundary.
struct RawConditionalWrite {
  std::string bytes;
  std::int64_t expectedEndOffset = 0;
  std::int64_t expectedEpoch = 0;
  std::string expectedFingerprint;
  std::int64_t expectedGeneration = 0;
  std::string expectedIdentity;
  std::int64_t expectedStartOffset = 0;
  std::string newIdentity;
  std::int64_t newSize = 0;
  std::int64_t newStartOffset = 0;
  std::int64_t startOffset = 0;
  bool startIsLineBoundary = true;
  std::optional<std::int64_t> verifiedLength;
};

using RawAppendRequest = RawConditionalWrite;
using RawReplaceRequest = RawConditionalWrite;
using RawVerifyRequest = RawConditionalWrite;
using RawPrependRequest = RawConditionalWrite;

// Byte-exact copies of windows of host transcripts, each beside a manifest
// saying which host bytes it holds. The only writer of its directory (0700,
// files 0600). Operations on one key run one after another in call order, their
// file work on workers; a conditional write answers false, changing nothing,
// when the state its caller read no longer holds. Main loop only; one
// instance per process, since epochs live in it.
class RawTranscriptStore {
 public:
  // "agent_raw" under the application-support directory.
  static std::filesystem::path directoryIn(const PathProvider& paths);

  static constexpr std::int64_t kDefaultSweepLimitBytes = std::int64_t{512} << 20;

  explicit RawTranscriptStore(std::filesystem::path directory, std::int64_t sweepLimitBytes = kDefaultSweepLimitBytes);
  RawTranscriptStore(const RawTranscriptStore&) = delete;
  RawTranscriptStore& operator=(const RawTranscriptStore&) = delete;

  const std::filesystem::path& directory() const { return directory_; }
  std::filesystem::path rawFile(const std::string& key) const;
  std::filesystem::path manifestFile(const std::string& key) const;

  // The last n stored bytes as text, malformed UTF-8 replaced.
  Task<std::string> readCachedRawTail(std::string key, std::int64_t n);
  Task<RawCacheState> readCachedRawState(std::string key);
  // Host bytes [start, end); ArgumentError for a reversed or negative range,
  // RawCacheCoverageMiss when the stored copy is damaged or lacks them.
  Task<std::string> readCachedRawRangeBytes(std::string key, std::int64_t start, std::int64_t end);
  // 0 when missing or unreadable; not ordered with the key's writes.
  Task<std::int64_t> cachedRawLength(std::string key);
  std::int64_t cachedRawEpoch(const std::string& key) const;

  Task<void> writeCachedRawAtomic(std::string key, std::string text);
  Task<void> writeCachedRawBytesAtomic(std::string key, std::string bytes);
  Task<bool> appendCachedRawVersionedIf(std::string key, RawAppendRequest request);
  Task<bool> replaceCachedRawVersionedIf(std::string key, RawReplaceRequest request);
  Task<bool> verifyCachedRawIf(std::string key, RawVerifyRequest request);
  Task<bool> prependCachedRawVersionedIf(std::string key, RawPrependRequest request);

  RawCachePins& pins() { return pins_; }
  // Deletes temporary files left an hour or more by interrupted writes, then,
  // while the store holds more than its limit, whole entries least recently
  // used first; never a pinned or protected key nor one whose verified range
  // falls short of its window. Keys of hashed names are reported by name.
  Task<RawCacheSweepReport> sweepCachedRaw(std::set<std::string> protectedKeys);

 private:
  template <class T, class Work>
  Task<T> serialized(std::string key, Work work);
  template <class T, class Work>
  Task<T> serializedByName(std::string name, Work work);
  template <class T, class Work>
  Task<T> runTurn(std::string name, std::shared_ptr<const Work> work);

  Task<std::int64_t> deleteStaleTemporary(std::string name, std::filesystem::path file, std::int64_t cutoffSeconds);

  std::filesystem::path directory_;
  std::int64_t sweepLimitBytes_;
  RawCachePins pins_;
  KeyedSerialQueue<std::string> writeChains_;
  std::unordered_map<std::string, std::int64_t> epochs_;
};

}  // namespace vessa
