#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/async/task.h"

namespace vessa {

class ExecStream;
class RawTranscriptStore;
class SshHandle;
struct RawCacheState;
struct SessionVersion;

enum class RawCacheVerdict {
  // The stored window ends at the host file's end and matches it.
  verified,
  // It matches, and the host file has grown past it.
  needsAppend,
  // It cannot be trusted or extended.
  needsReplace,
};

RawCacheVerdict canReadWindowFromCache(const RawCacheState& state, const SessionVersion& version);

// Records under the key's lock that the entry read as `state` matches the
// host's `version`; false, changing nothing, when the entry moved meanwhile.
Task<bool> verifyCachedRawAgainst(RawTranscriptStore& store, std::string key, const RawCacheState& state,
                                  const SessionVersion& version);

struct RawSyncResult {
  // The store accepted a verify, append or replace in this pass.
  bool appended = false;
  std::int64_t bytesReceived = 0;
  // The host size last seen; none when the pass could not learn it.
  std::optional<std::int64_t> size;

  bool operator==(const RawSyncResult&) const = default;
};

// Given each range read's stream when it opens and nullptr when it ends, so
// an owner can close a running read from outside.
using RawRangeStreamObserver = std::function<void(std::shared_ptr<ExecStream>)>;
using RawSyncTimeout = std::function<Duration(std::int64_t bytes)>;

struct RawSyncOptions {
  // Asked after every wait; once false the pass stores nothing more.
  std::function<bool()> isActive;
  // A missing host file is stored as an empty window instead of failing.
  bool missingFileIsEmpty = false;
  // After the store accepted new bytes.
  std::function<void()> onProgress;
  RawRangeStreamObserver onRangeStream;
};

// 15 s plus 1 s for every full 64 KiB.
Duration rawSyncTimeoutFor(std::int64_t bytes);

inline constexpr std::int64_t kRawSyncMaxAppendBytes = 4194304;

// Host bytes [start, start + length) of `path`; empty for a length of 0 or
// once the caller stopped being active. A closed stream gives a short read.
Task<std::string> readRawRangeBytes(std::string path, std::int64_t length, std::int64_t start,
                                    std::shared_ptr<SshHandle> handle, Duration limit,
                                    std::function<bool()> isActive = {}, RawRangeStreamObserver onRangeStream = {});

// One pass bringing the stored window of `key` level with the host file:
// verify, append the missing range, or fetch a fresh window and replace.
// Fetched bytes are stored only when the host's fingerprint after the fetch
// matches them, so a file changing meanwhile is never stored half old, half
// new. With `tailWindowBytes` a replace keeps only the file's last bytes;
// without it the store holds the file from offset 0. SSH and store errors
// reach the caller; a race with another writer of the key answers false.
Task<RawSyncResult> syncCachedRawVersionOnce(RawTranscriptStore& store, std::string key, std::string path,
                                             std::shared_ptr<SshHandle> probeHandle, std::int64_t maxBytes,
                                             std::shared_ptr<SshHandle> rangeHandle,
                                             std::optional<std::int64_t> tailWindowBytes, RawSyncTimeout timeoutFor,
                                             RawSyncOptions options = {});

}  // namespace vessa
