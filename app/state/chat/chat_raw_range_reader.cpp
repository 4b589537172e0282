/*
 * Answers a request for a byte range of a transcript from the store, and gets what lies before the
 * stored start from the host. The reader first checks the request against the store's current
 * state. readFromHost() then walks backwards from the stored start in steps, checks the host file
 * before and after each read, and prepends each step to the store. When a check fails it throws
 * ChatRawRangeUnavailable, so the caller never gets part of a range.
 */
#include "state/chat/chat_raw_range_reader.h"

#include <algorithm>
#include <deque>

#include "core/async/async.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "domain/discovery/transcript_commands.h"
#include "services/chat/raw_version_sync.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "state/connection/connection_manager.h"

namespace vessa {
namespace {

constexpr std::int64_t kHistoryStepBytes = 4194304;

Task<std::optional<SessionVersion>> probeVersion(std::shared_ptr<SshHandle> handle, std::string path,
                                                 std::int64_t offset) {
  auto output = co_await withTimeout(handle->run(sessionVersionCommand(path, offset)), rawSyncTimeoutFor(0),
                                     "transcript version probe");
  co_return parseSessionVersion(output);
}

// Needs request.start < state.startOffset <= request.end <= state.endOffset, which the reader
// below has checked.
Task<std::string> readFromHost(std::shared_ptr<RawTranscriptStore> store, std::shared_ptr<SshHandle> handle,
                               ChatRawRangeRequest request, RawCacheState state) {
  const std::string& path = request.source.filePath;
  const std::int64_t storedStart = state.startOffset;
  // Read before the slow host reads, so the answer can still be put together if the store changes
  // meanwhile.
  const std::string tail = co_await store->readCachedRawRangeBytes(request.cacheKey, storedStart, request.end);
  std::string head = co_await store->readCachedRawRangeBytes(
      request.cacheKey, storedStart, std::min(state.endOffset, storedStart + kRawFingerprintBytes));
  std::deque<std::string> chunks;
  bool persisting = true;
  std::int64_t cursor = storedStart;
  while (request.start < cursor) {
    // With the cursor at 10,000,000 and a request from 0, the step starts at 5,805,696 and is
    // moved to 5,805,697; with the extra byte, the read is exactly 4,194,304 long. The byte left
    // out falls to the next step.
    std::int64_t stepStart = std::max(request.start, cursor - kHistoryStepBytes);
    // The read takes one byte before the step to tell whether it starts a
    // line, and must stay within one step.
    if (stepStart > 0 && cursor - stepStart == kHistoryStepBytes) ++stepStart;
    const auto before = co_await probeVersion(handle, path, stepStart);
    if (!versionCovers(before, state, stepStart)) {
      throw ChatRawRangeUnavailable();
    }
    const std::int64_t readStart = stepStart > 0 ? stepStart - 1 : 0;
    const std::int64_t readLength = cursor - readStart;
    std::string read = co_await readRawRangeBytes(path, readLength, readStart, handle, rawSyncTimeoutFor(readLength));
    if (static_cast<std::int64_t>(read.size()) != readLength) throw ChatRawRangeUnavailable();
    // Has to be worked out before the next line may move the bytes out of `read`.
    const bool startIsLine = stepStart == 0 || read.front() == '\n';
    std::string step = stepStart > 0 ? read.substr(1) : std::move(read);

    // The host's bytes at the step start must be the step followed by what
    // is already stored: the step joins the stored copy of the same file.
    std::string joined = step.substr(0, kRawFingerprintBytes);
    // A step shorter than a fingerprint is filled up from `head`, the bytes that follow it; after
    // a 10-byte step, all but 10 come from there.
    joined += head.substr(0, kRawFingerprintBytes - static_cast<std::int64_t>(joined.size()));
    // Probed again after the read, so a file that changed between the two is noticed before its
    // bytes are stored.
    const auto version = co_await probeVersion(handle, path, stepStart);
    if (!versionCovers(version, state, stepStart) || version->fingerprintOffset != stepStart ||
        version->fingerprint != rawFingerprintHex(joined)) {
      throw ChatRawRangeUnavailable();
    }
    head = std::move(joined);

    if (persisting) {
      RawPrependRequest prepend;
      // Copied, not moved: `chunks` needs the step as well in case this or a later prepend is
      // refused.
      prepend.bytes = step;
      prepend.expectedEpoch = request.expectedEpoch;
      prepend.expectedGeneration = request.expectedGeneration;
      prepend.expectedIdentity = state.manifest.identity;
      prepend.expectedStartOffset = cursor;
      prepend.newStartOffset = stepStart;
      prepend.startIsLineBoundary = startIsLine;
      // A refused prepend (the store moved on) still answers this call.
      persisting = co_await store->prependCachedRawVersionedIf(request.cacheKey, std::move(prepend));
    }
    // Steps arrive newest first, so each goes in front to keep file order.
    chunks.push_front(std::move(step));
    cursor = stepStart;
  }
  // Each prepend was accepted, so the store now reaches back to request.start. Otherwise the
  // pieces are joined: for [200, 1500) with a stored start of 1000, that is 800 fetched bytes and
  // a tail of 500.
  if (persisting) co_return co_await store->readCachedRawRangeBytes(request.cacheKey, request.start, request.end);
  std::string bytes;
  for (const auto& chunk : chunks) bytes += chunk;
  bytes += tail;
  co_return bytes.substr(0, static_cast<std::size_t>(request.end - request.start));
}

}  // namespace

bool versionCovers(const std::optional<SessionVersion>& version, const RawCacheState& state, std::int64_t offset) {
  // With a stored end of 5000, a host size of 5200 passes and 4900 does not, since an append-only
  // file cannot be shorter than its copy.
  if (!version || version->size < state.endOffset || version->fingerprintOffset != offset) return false;
  const std::string& stored = state.manifest.identity;
  return stored.empty() || version->identity.empty() || stored == version->identity;
}

ChatRawRangeReader chatRawRangeReaderForHandle(std::shared_ptr<RawTranscriptStore> store, ChatHandleLookup lookup) {
  // The captures live in the closure, not in the coroutine, so the reader has to outlive the tasks
  // it returns.
  return [store, lookup](ChatRawRangeRequest request) -> Task<std::string> {
    const auto state = co_await store->readCachedRawState(request.cacheKey);
    if (!state.storageValid || state.epoch != request.expectedEpoch ||
        state.manifest.generation != request.expectedGeneration || request.start < 0 || request.start > request.end ||
        request.end > state.endOffset) {
      throw ChatRawRangeUnavailable();
    }
    if (request.start >= state.startOffset) {
      co_return co_await store->readCachedRawRangeBytes(request.cacheKey, request.start, request.end);
    }
    // A gap between the range and the stored bytes could not be joined; a range that ends exactly
    // at the stored start can.
    if (request.end < state.startOffset) throw ChatRawRangeUnavailable();
    auto handle = lookup(request.source.hostId);
    // Tells the caller where the stored bytes begin and whether that is a line start, so it can
    // make do with those.
    if (!handle) throw ChatRawRangeUnavailable(state.startOffset, state.startIsLineBoundary);
    co_return co_await readFromHost(store, std::move(handle), std::move(request), state);
  };
}

std::shared_ptr<const ChatRawRangeReader> buildChatRawRangeReader(Ref ref) {
  auto connections = ref.read(connectionManagerProvider);
  // Looks the handle up for each request, so a reconnect is picked up, and uses peek so that
  // reading history opens no connection.
  ChatHandleLookup lookup = [connections](const std::string& hostId) -> std::shared_ptr<SshHandle> {
    auto connection = connections->peek(hostId);
    return connection ? connection->currentHandle() : nullptr;
  };
  return std::make_shared<const ChatRawRangeReader>(
      chatRawRangeReaderForHandle(ref.read(rawTranscriptStoreProvider), std::move(lookup)));
}

const Provider<const ChatRawRangeReader> chatRawRangeReaderProvider("chatRawRangeReader",
                                                                          buildChatRawRangeReader);

}  // namespace vessa
