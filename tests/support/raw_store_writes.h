#pragma once

// Writes a test makes to a raw transcript store as the version sync would:
// conditional on the state just read, so a refused write fails the test.
// Header-only: only the suites that link the data layer include it.

#include <cstdint>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "data/chat/raw_transcript_store.h"

namespace vessa::test {

// The store holds `bytes` as host offsets [start, start + size) of a file of
// `hostSize` bytes (just those when none).
inline Task<bool> storeRawWindow(RawTranscriptStore& store, std::string key, std::string bytes,
                                 std::int64_t start = 0, bool startIsLine = true, std::string identity = "1:2",
                                 std::optional<std::int64_t> hostSize = std::nullopt) {
  const auto before = co_await store.readCachedRawState(key);
  const auto size = hostSize.value_or(start + static_cast<std::int64_t>(bytes.size()));
  RawReplaceRequest request{.bytes = std::move(bytes),
                            .expectedEndOffset = before.endOffset,
                            .expectedEpoch = before.epoch,
                            .expectedGeneration = before.manifest.generation,
                            .expectedIdentity = before.manifest.identity,
                            .expectedStartOffset = before.startOffset,
                            .newIdentity = std::move(identity),
                            .newSize = size,
                            .startOffset = start,
                            .startIsLineBoundary = startIsLine};
  co_return co_await store.replaceCachedRawVersionedIf(std::move(key), std::move(request));
}

// The host file grew by `bytes`, all of them now stored.
inline Task<bool> appendRawBytes(RawTranscriptStore& store, std::string key, std::string bytes) {
  const auto seen = co_await store.readCachedRawState(key);
  const auto size = seen.endOffset + static_cast<std::int64_t>(bytes.size());
  RawAppendRequest request{.bytes = std::move(bytes),
                           .expectedEndOffset = seen.endOffset,
                           .expectedEpoch = seen.epoch,
                           .expectedGeneration = seen.manifest.generation,
                           .expectedIdentity = seen.manifest.identity,
                           .expectedStartOffset = seen.startOffset,
                           .newIdentity = seen.manifest.identity,
                           .newSize = size};
  co_return co_await store.appendCachedRawVersionedIf(std::move(key), std::move(request));
}

}  // namespace vessa::test
