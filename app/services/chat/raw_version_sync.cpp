/*
 * Brings the stored window of a host file level with that file in one pass over SSH. The pass
 * reads the stored state, probes the host's size, identity and fingerprint, and lets
 * canReadWindowFromCache choose between recording a match, appending and replacing; an append that
 * cannot be confirmed falls back to a replace. Both fetch through readRawRangeBytes and probe
 * again before the store is given any bytes. Each store write carries the offsets, epoch,
 * generation and identity read at the start, so the whole pass depends on that one state.
 */
#include "services/chat/raw_version_sync.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/async/async.h"
#include "core/async/stream.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/discovery/transcript_commands.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {
namespace {

// Applies in tail mode only, and only above this size: a gap of exactly 8388608 bytes is still
// appended. Since one append brings at most kRawSyncMaxAppendBytes, a wider gap is skipped by
// fetching a fresh tail window.
constexpr std::int64_t kLargeTailGapBytes = 8388608;

// An empty identity means unknown and matches anything; only two known, different identities count
// as different files.
bool sameIdentity(const std::string& left, const std::string& right) {
  return left.empty() || right.empty() || left == right;
}

// The probe after a fetch shows the same file, at least `end` long, holding
// the fetched bytes at the fingerprint offset: nothing changed meanwhile.
bool fetchConfirmed(const std::optional<SessionVersion>& after, const SessionVersion& before, std::int64_t end,
                    std::int64_t fingerprintAt, const std::string& expectedFingerprint) {
  // The size may exceed `end`, because growth after the fetch does no harm. With an `end` of 1000
  // and a size now 1200, the fetched bytes are still confirmed, and the other 200 are left to a
  // later pass.
  return after && sameIdentity(after->identity, before.identity) && after->size >= end &&
         after->fingerprintOffset == fingerprintAt && after->fingerprint == expectedFingerprint;
}

// A store write that holds only while the window is still the one `state`
// read, and records the host version the write was confirmed against.
RawConditionalWrite guardedWrite(const RawCacheState& state, const SessionVersion& confirmed, std::string bytes = {}) {
  RawConditionalWrite write;
  write.bytes = std::move(bytes);
  write.expectedEndOffset = state.endOffset;
  write.expectedEpoch = state.epoch;
  write.expectedGeneration = state.manifest.generation;
  write.expectedIdentity = state.manifest.identity;
  write.expectedStartOffset = state.startOffset;
  // These two come from the confirming probe, not from the bytes, so newSize can be larger than
  // the end of the window being written.
  write.newIdentity = confirmed.identity;
  write.newSize = confirmed.size;
  return write;
}

// An exec stream that opens after its caller gave up waiting is closed, so a
// slow open does not leave a channel running.
Task<std::shared_ptr<ExecStream>> openWithin(std::shared_ptr<SshHandle> handle, std::string command, Duration limit) {
  // Started as a future so that it can be awaited under the limit and still be observed after the
  // wait was given up.
  auto opening = handle->openExecStream(std::move(command)).start();
  try {
    co_return co_await withTimeout(opening, limit, "opening a range read");
  } catch (const TimeoutError&) {
    opening.onCompleteWith([](const Future<std::shared_ptr<ExecStream>>& opened) {
      if (!opened.error()) opened.value()->close();
    });
    throw;
  }
}

Task<std::string> collectStdout(std::shared_ptr<ExecStream> stream, Duration limit) {
  // Declared before the subscription, whose handler appends to it by reference: locals are
  // destroyed in reverse order, so the subscription goes first.
  std::string bytes;
  Completer<void> ended;
  // Cancelled when this frame ends, also on a time-out, so no late chunk
  // reaches `bytes`.
  auto subscription =
      stream->stdoutStream().listen([&bytes](const Bytes& chunk) { bytes.append(chunk.begin(), chunk.end()); },
                                    [ended](std::exception_ptr error) { ended.tryCompleteError(std::move(error)); },
                                    [ended] { ended.tryComplete(); });
  // The limit covers the whole output, not the pause between two chunks, so it has to grow with
  // the length requested.
  co_await withTimeout(ended.future(), limit, "range read");
  co_return bytes;
}

// Holds the inputs of one pass and its running byte count. The steps are coroutines on this object
// and take the state by reference, so both must stay alive until run has finished.
class SyncPass {
 public:
  SyncPass(RawTranscriptStore& store, std::string key, std::string path, std::shared_ptr<SshHandle> probeHandle,
           std::int64_t maxBytes, std::shared_ptr<SshHandle> rangeHandle, std::optional<std::int64_t> tailWindowBytes,
           RawSyncTimeout timeoutFor, RawSyncOptions options)
      : store_(store),
        key_(std::move(key)),
        path_(std::move(path)),
        probeHandle_(std::move(probeHandle)),
        maxBytes_(maxBytes),
        rangeHandle_(std::move(rangeHandle)),
        tailWindowBytes_(tailWindowBytes),
        timeoutFor_(std::move(timeoutFor)),
        options_(std::move(options)) {}

  Task<RawSyncResult> run();

 private:
  // Without a callback the pass counts as active throughout.
  bool active() const { return !options_.isActive || options_.isActive(); }
  bool tailMode() const { return tailWindowBytes_.has_value(); }
  Task<std::optional<SessionVersion>> probe(std::int64_t fingerprintOffset);
  Task<std::string> readRange(std::int64_t start, std::int64_t length);
  Task<RawSyncResult> storeMissingFileAsEmpty(const RawCacheState& state);
  Task<RawSyncResult> appendRange(const RawCacheState& state, SessionVersion version);
  Task<RawSyncResult> replace(const RawCacheState& state, SessionVersion version);
  void progressed(bool accepted) const {
    if (accepted && options_.onProgress) options_.onProgress();
  }

  // Not owned: the store must outlive the pass, across all its waits.
  RawTranscriptStore& store_;
  std::string key_;
  std::string path_;
  std::shared_ptr<SshHandle> probeHandle_;
  std::int64_t maxBytes_;
  std::shared_ptr<SshHandle> rangeHandle_;
  std::optional<std::int64_t> tailWindowBytes_;
  RawSyncTimeout timeoutFor_;
  RawSyncOptions options_;
  // Counts what was read from the host, not what was stored. It includes a failed append, both
  // attempts of a replace and the extra byte read before a tail window.
  std::int64_t received_ = 0;
};

// Yields nothing when the output parses to no version, which run treats as a missing file; a
// time-out throws instead. The limit is the one for zero bytes, 15 s if the caller passes
// rawSyncTimeoutFor.
Task<std::optional<SessionVersion>> SyncPass::probe(std::int64_t fingerprintOffset) {
  const std::string output = co_await withTimeout(probeHandle_->run(sessionVersionCommand(path_, fingerprintOffset)),
                                                  timeoutFor_(0), "transcript version probe");
  co_return parseSessionVersion(output);
}

Task<std::string> SyncPass::readRange(std::int64_t start, std::int64_t length) {
  co_return co_await readRawRangeBytes(path_, length, start, rangeHandle_, timeoutFor_(length), options_.isActive,
                                       options_.onRangeStream);
}

// A window that is already empty only needs its match recorded. One that holds bytes is replaced
// by nothing, and only that counts as progress. The reported size is 0 even when the store
// refuses.
Task<RawSyncResult> SyncPass::storeMissingFileAsEmpty(const RawCacheState& state) {
  bool accepted = false;
  if (state.startOffset == state.endOffset) {
    RawVerifyRequest request{
        .expectedEndOffset = state.endOffset,
        .expectedEpoch = state.epoch,
        .expectedFingerprint = "",
        .expectedGeneration = state.manifest.generation,
        .expectedIdentity = state.manifest.identity,
        .expectedStartOffset = state.startOffset,
        .newIdentity = "",
        .newSize = 0,
    };
    accepted = co_await store_.verifyCachedRawIf(key_, std::move(request));
  } else {
    RawReplaceRequest request{
        .expectedEndOffset = state.endOffset,
        .expectedEpoch = state.epoch,
        .expectedGeneration = state.manifest.generation,
        .expectedIdentity = state.manifest.identity,
        .expectedStartOffset = state.startOffset,
        .newIdentity = "",
        .newSize = 0,
    };
    accepted = co_await store_.replaceCachedRawVersionedIf(key_, std::move(request));
    progressed(accepted);
  }
  co_return RawSyncResult{.appended = accepted, .bytesReceived = 0, .size = 0};
}

Task<RawSyncResult> SyncPass::run() {
  const RawCacheState state = co_await store_.readCachedRawState(key_);
  if (!active()) co_return RawSyncResult{};
  const std::optional<SessionVersion> probed = co_await probe(state.fingerprintOffset);
  // The size is reported even though the pass stops here, as the probe did learn it.
  if (!active()) co_return RawSyncResult{.size = probed ? std::optional(probed->size) : std::nullopt};
  if (!probed) {
    if (options_.missingFileIsEmpty) co_return co_await storeMissingFileAsEmpty(state);
    co_return RawSyncResult{};
  }
  // Adjusted for the verdict only; the later steps still get the version exactly as probed.
  SessionVersion judged = *probed;
  // The host fingerprints 64 bytes from the offset; a short stored window
  // holds fewer, so only their common prefix can be compared.
  if (probed->size > state.endOffset && state.diskLength > 0 && state.diskLength < kRawFingerprintBytes &&
      probed->fingerprintOffset == state.fingerprintOffset && probed->fingerprint.starts_with(state.fingerprint)) {
    judged.fingerprint = state.fingerprint;
  }
  const RawCacheVerdict verdict = canReadWindowFromCache(state, judged);
  const bool largeGap = tailMode() && probed->size - state.endOffset > kLargeTailGapBytes;
  // A match is enough only if the window is of the wanted kind. Without a tail limit the store
  // must hold the file from offset 0, so a window starting later is replaced even when it matches.
  if (verdict == RawCacheVerdict::verified && (tailMode() || state.startOffset == 0)) {
    const bool accepted = co_await verifyCachedRawAgainst(store_, key_, state, *probed);
    co_return RawSyncResult{.appended = accepted, .bytesReceived = 0, .size = probed->size};
  }
  if (verdict == RawCacheVerdict::needsReplace || (!tailMode() && state.startOffset != 0) || largeGap) {
    co_return co_await replace(state, *probed);
  }
  co_return co_await appendRange(state, *probed);
}

// Fetches the bytes after the stored end and confirms them with a fingerprint of the extended
// window. Requires a host size above the stored end, which the needsAppend verdict gives.
Task<RawSyncResult> SyncPass::appendRange(const RawCacheState& state, SessionVersion version) {
  // One pass may close only part of the gap. With a stored end of 1000, a host size of 6000000 and
  // a maxBytes_ of 5000000, it fetches 4194304 bytes and the window then ends at 4195304.
  const std::int64_t wanted = std::min(version.size - state.endOffset, std::min(maxBytes_, kRawSyncMaxAppendBytes));
  std::string fetched = co_await readRange(state.endOffset, wanted);
  received_ += static_cast<std::int64_t>(fetched.size());
  // Must come before the length test: a read that ends because the pass went inactive returns no
  // bytes, which would otherwise look like a file that shrank.
  if (!active()) co_return RawSyncResult{.bytesReceived = received_, .size = version.size};
  if (static_cast<std::int64_t>(fetched.size()) < wanted) {
    // The file shrank or was replaced while it was read.
    const auto again = co_await probe(state.fingerprintOffset);
    if (!again) co_return RawSyncResult{.bytesReceived = received_, .size = version.size};
    co_return co_await replace(state, *again);
  }
  const std::int64_t newEnd = state.endOffset + wanted;
  const std::int64_t fingerprintAt = fingerprintOffsetFor(state.startOffset, newEnd);
  std::string expectedBytes;
  // After a small append the fingerprinted range can begin in bytes already stored. If the window
  // grows from 1000 to 1010 and the range starts at 946, 54 bytes come from the store and 10 from
  // the fetch.
  if (fingerprintAt < state.endOffset) {
    expectedBytes = co_await store_.readCachedRawRangeBytes(key_, fingerprintAt, state.endOffset);
  }
  // Zero when the range starts in the stored part, so all fetched bytes are used. If it starts at
  // 1036 with a stored end of 1000, the first 36 fetched bytes are skipped. The clamp on the next
  // line keeps substr from throwing.
  const auto fromFetched = static_cast<std::size_t>(std::max<std::int64_t>(0, fingerprintAt - state.endOffset));
  expectedBytes.append(std::string_view(fetched).substr(std::min(fromFetched, fetched.size())));
  const std::string expected = rawFingerprintHex(expectedBytes);

  // Asks for the fingerprint at the new window's offset, not the old one, so that host and local
  // hash cover the same bytes.
  const auto after = co_await probe(fingerprintAt);
  if (!active()) {
    co_return RawSyncResult{.bytesReceived = received_, .size = after ? std::optional(after->size) : std::nullopt};
  }
  if (fetchConfirmed(after, version, newEnd, fingerprintAt, expected)) {
    RawAppendRequest request = guardedWrite(state, *after, std::move(fetched));
    request.verifiedLength = newEnd;
    const bool accepted = co_await store_.appendCachedRawVersionedIf(key_, std::move(request));
    progressed(accepted);
    co_return RawSyncResult{.appended = accepted, .bytesReceived = received_, .size = after->size};
  }
  // Nothing has been stored yet, so the conditions taken from `state` still hold for the replace.
  // If the file was not found this time, the earlier version sets the window to try.
  co_return co_await replace(state, after.value_or(version));
}

// Fetches a whole new window and stores it in place of the old one. The second attempt is made
// only when the first fetch was complete but the probe after it did not confirm it.
Task<RawSyncResult> SyncPass::replace(const RawCacheState& state, SessionVersion version) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!active()) break;
    // With a size of 1000 and a tail of 300 the window is 700 to 1000, and the read starts at 699
    // and takes 301 bytes. Without a tail limit the window starts at 0 and is cut at maxBytes_.
    const std::int64_t windowStart = tailMode() ? std::max<std::int64_t>(0, version.size - *tailWindowBytes_) : 0;
    const std::int64_t windowEnd = tailMode() ? version.size : std::min(version.size, maxBytes_);
    // One byte before the window tells whether it starts a line.
    const std::int64_t readFrom = windowStart > 0 ? windowStart - 1 : 0;
    std::string fetched = co_await readRange(readFrom, windowEnd - readFrom);
    received_ += static_cast<std::int64_t>(fetched.size());
    if (!active()) break;
    // A short read ends the pass without a retry and leaves the stored window as it was.
    if (static_cast<std::int64_t>(fetched.size()) < windowEnd - readFrom) {
      co_return RawSyncResult{.bytesReceived = received_, .size = version.size};
    }
    bool startsLine = true;
    if (windowStart > 0) {
      // The extra byte must be dropped before hashing and storing, since both take the first
      // fetched byte to be the one at windowStart.
      startsLine = fetched.front() == '\n';
      fetched.erase(0, 1);
    }
    // This is an offset in the file, so windowStart is subtracted to index into the fetched bytes.
    // A negative value means there is nothing to fingerprint, and the expected text is then empty.
    const std::int64_t fingerprintAt = fingerprintOffsetFor(windowStart, windowEnd);
    const std::string expected = fingerprintAt < 0 ? std::string()
                                                   : rawFingerprintHex(std::string_view(fetched).substr(
                                                         static_cast<std::size_t>(fingerprintAt - windowStart)));
    const auto after = co_await probe(fingerprintAt);
    if (!active()) break;
    if (fetchConfirmed(after, version, windowEnd, fingerprintAt, expected)) {
      RawReplaceRequest request = guardedWrite(state, *after, std::move(fetched));
      request.startOffset = windowStart;
      request.startIsLineBoundary = startsLine;
      const bool accepted = co_await store_.replaceCachedRawVersionedIf(key_, std::move(request));
      progressed(accepted);
      co_return RawSyncResult{.appended = accepted, .bytesReceived = received_, .size = after->size};
    }
    if (!after) break;
    // The next attempt computes its window from the newer size. A file rewritten from 1000 to 1200
    // bytes, with a tail of 300, moves the window from 700 to 900.
    version = *after;
  }
  co_return RawSyncResult{.bytesReceived = received_, .size = version.size};
}

}  // namespace

Task<bool> verifyCachedRawAgainst(RawTranscriptStore& store, std::string key, const RawCacheState& state,
                                  const SessionVersion& version) {
  // Carries no bytes, only the conditions and the host's identity and size. The stored window's
  // fingerprint is added so that the store can compare it too.
  RawVerifyRequest request = guardedWrite(state, version);
  request.expectedFingerprint = state.fingerprint;
  co_return co_await store.verifyCachedRawIf(std::move(key), std::move(request));
}

// Compares in memory only, without touching host or store. The checks run from unusable storage to
// mismatching content, so the last line can rely on a window that matches and is no longer than
// the host file.
RawCacheVerdict canReadWindowFromCache(const RawCacheState& state, const SessionVersion& version) {
  const RawCacheManifest& manifest = state.manifest;
  if (!state.storageValid) return RawCacheVerdict::needsReplace;
  if (version.size < state.endOffset) return RawCacheVerdict::needsReplace;
  // The manifest exists but no bytes are on disk while the host has some, so there is no content
  // to match and the window is fetched anew.
  if (state.hasManifest && state.diskLength == 0 && version.size >= 1) return RawCacheVerdict::needsReplace;
  if (!manifest.identity.empty() && !version.identity.empty() && manifest.identity != version.identity) {
    return RawCacheVerdict::needsReplace;
  }
  // If the manifest verified exactly this window, its recorded fingerprint must still equal that
  // of the stored bytes; a difference means they no longer agree. A manifest covering another
  // range is not compared.
  const bool fullyVerified =
      manifest.verifiedStartOffset == state.startOffset && manifest.verifiedEndOffset == state.endOffset;
  if (fullyVerified && state.diskLength > 0 &&
      (manifest.fingerprintOffset != state.fingerprintOffset || manifest.fingerprint != state.fingerprint)) {
    return RawCacheVerdict::needsReplace;
  }
  // An empty window has no content to compare, so it skips this check and can be extended.
  if (state.startOffset < state.endOffset &&
      (version.fingerprintOffset != state.fingerprintOffset || version.fingerprint != state.fingerprint)) {
    return RawCacheVerdict::needsReplace;
  }
  // With a stored end of 1000, a host size of 1000 is verified and 1200 needs an append; 900 was
  // already turned away above.
  return version.size == state.endOffset ? RawCacheVerdict::verified : RawCacheVerdict::needsAppend;
}

Duration rawSyncTimeoutFor(std::int64_t bytes) {
  // The division drops the remainder: 200000 bytes give 3 extra seconds, 18 in all. A negative
  // count is treated as 0.
  return seconds(15) + seconds(std::max<std::int64_t>(bytes, 0) / 65536);
}

Task<std::string> readRawRangeBytes(std::string path, std::int64_t length, std::int64_t start,
                                    std::shared_ptr<SshHandle> handle, Duration limit, std::function<bool()> isActive,
                                    RawRangeStreamObserver onRangeStream) {
  if (length <= 0) co_return std::string();
  const auto stillActive = [&isActive] { return !isActive || isActive(); };
  auto stream = co_await openWithin(handle, tailRangeCommand(path, length, start), limit);
  // The caller may have stopped while the stream was opening. It is closed here before the
  // observer ever hears of it.
  if (!stillActive()) {
    stream->close();
    co_return std::string();
  }
  if (onRangeStream) onRangeStream(stream);
  std::string bytes;
  std::exception_ptr failure;
  try {
    bytes = co_await collectStdout(stream, limit);
  } catch (...) {
    // Kept instead of thrown on, so that closing the stream and telling the observer it ended
    // happen after a failure as well.
    failure = std::current_exception();
  }
  stream->close();
  if (onRangeStream) onRangeStream(nullptr);
  if (failure) std::rethrow_exception(failure);
  // Bytes collected before the caller stopped are dropped, so callers must check activity before
  // reading an empty result as a short file.
  if (!stillActive()) co_return std::string();
  co_return bytes;
}

Task<RawSyncResult> syncCachedRawVersionOnce(RawTranscriptStore& store, std::string key, std::string path,
                                             std::shared_ptr<SshHandle> probeHandle, std::int64_t maxBytes,
                                             std::shared_ptr<SshHandle> rangeHandle,
                                             std::optional<std::int64_t> tailWindowBytes, RawSyncTimeout timeoutFor,
                                             RawSyncOptions options) {
  // Lives in this coroutine's frame, which stays in place until run has finished.
  SyncPass pass(store, std::move(key), std::move(path), std::move(probeHandle), maxBytes, std::move(rangeHandle),
                tailWindowBytes, std::move(timeoutFor), std::move(options));
  co_return co_await pass.run();
}

}  // namespace vessa
