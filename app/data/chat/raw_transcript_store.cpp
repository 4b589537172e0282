/*
 * Reads and conditionally updates cached windows of host transcripts, each a raw file paired with
 * a manifest that maps it to host byte offsets. Most operations package their file work as a
 * lambda and pass it to serialized, which runs it on a worker in the key's turn and moves the
 * epoch on when the Outcome asks for it. Conditional writes first compare the disk state with what
 * the caller read, then change the raw bytes, stamp the fingerprint and write the manifest last.
 * Host offsets become file offsets by subtracting the window's start.
 */
#include "data/chat/raw_transcript_store.h"

#include <algorithm>
#include <utility>

#include "core/text/utf8.h"
#include "data/chat/raw_store_turn.h"
#include "platform/path_provider.h"

namespace vessa {

using raw_store::KeyFiles;
using raw_store::lengthOf;
using raw_store::Outcome;
using raw_store::snapshotOf;
using raw_store::stampFingerprint;
using raw_store::touch;

namespace {

// The three parts catch different changes. The epoch lives in memory and counts from 0 in each
// process, the generation is kept in the manifest and so outlasts a restart, and the identity
// changes when an append or verify records a new one without moving the other two.
bool sameVersion(const RawCacheManifest& seen, std::int64_t epoch, const RawConditionalWrite& request) {
  return epoch == request.expectedEpoch && seen.generation == request.expectedGeneration &&
         seen.identity == request.expectedIdentity;
}

bool sameWindow(const RawCacheManifest& seen, const RawConditionalWrite& request) {
  return seen.startOffset == request.expectedStartOffset && seen.endOffset == request.expectedEndOffset;
}

// A valid entry whose window and version are the ones the caller read.
bool stillAsRead(const raw_store::Snapshot& snapshot, std::int64_t epoch, const RawConditionalWrite& request) {
  // The raw file must be exactly as long as the expected window: for host bytes 100..350 that
  // means 250 bytes on disk. A longer or shorter file fails here even if the manifest matches.
  return snapshot.storageValid && snapshot.diskLength == request.expectedEndOffset - request.expectedStartOffset &&
         sameWindow(snapshot.view, request) && sameVersion(snapshot.view, epoch, request);
}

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

// Answers at once from memory without taking the key's turn, so a replacement still queued or
// running is not counted yet. A key whose epoch has not moved in this process reads as 0, the same
// default runTurn uses.
std::int64_t RawTranscriptStore::cachedRawEpoch(const std::string& key) const {
  auto it = epochs_.find(rawCacheBaseName(key));
  return it == epochs_.end() ? 0 : it->second;
}

Task<std::string> RawTranscriptStore::readCachedRawTail(std::string key, std::int64_t n) {
  // Returns before the turn is taken, so an empty request neither waits for the key's writes nor
  // touches its access time.
  if (n <= 0) co_return std::string();
  auto work = [n](const KeyFiles& files, std::int64_t, std::int64_t nowMs) {
    touch(files, std::nullopt, nowMs);
    auto length = files.rawLength();
    if (length == 0) return Outcome<std::string>{std::string()};
    // With 1000 bytes stored, n = 300 starts at 700, while n = 5000 is clamped to 0 and returns
    // the whole file.
    auto start = std::max<std::int64_t>(0, length - n);
    // The cut is made by bytes and may land inside a multi-byte character, so strict decoding
    // could reject a healthy file.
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
    // Coverage is checked before the empty-range shortcut, so even start == end misses when it
    // lies outside the window or the entry is damaged.
    if (!snapshot.storageValid || start < snapshot.view.startOffset || end > snapshot.view.endOffset) {
      throw RawCacheCoverageMiss("bytes " + std::to_string(start) + ".." + std::to_string(end) + " are not stored");
    }
    if (start == end) return Outcome<std::string>{std::string()};
    // The file's first byte is host byte startOffset: with window 100..350, a request for 120..150
    // reads 30 bytes at file offset 20.
    auto bytes = files.readRaw(start - snapshot.view.startOffset, end - start);
    // A short read becomes a miss, so a caller does not take truncated bytes for the full range.
    if (static_cast<std::int64_t>(bytes.size()) != end - start) {
      throw RawCacheCoverageMiss("the stored copy shrank while it was read");
    }
    return Outcome<std::string>{std::move(bytes)};
  };
  co_return co_await serialized<std::string>(std::move(key), std::move(work));
}

Task<std::int64_t> RawTranscriptStore::cachedRawLength(std::string key) {
  // The path is worked out before the job starts, so the worker touches no member of the store.
  auto measure = [file = rawFile(key)] { return lengthOf(file); };
  co_return co_await WorkerPool::shared().run(std::move(measure));
}

Task<void> RawTranscriptStore::writeCachedRawAtomic(std::string key, std::string text) {
  co_await writeCachedRawBytesAtomic(std::move(key), std::move(text));
}

Task<void> RawTranscriptStore::writeCachedRawBytesAtomic(std::string key, std::string bytes) {
  auto work = [bytes = std::move(bytes)](const KeyFiles& files, std::int64_t, std::int64_t nowMs) {
    files.replaceRaw(bytes);
    auto length = static_cast<std::int64_t>(bytes.size());
    // An existing manifest keeps its identity and generation here. As neither moves, the epoch
    // bump below is what turns away conditional writes based on the earlier content.
    auto manifest = files.readManifest().value_or(defaultManifest());
    manifest.schemaVersion = 2;
    manifest.size = length;
    manifest.verifiedLength = length;
    manifest.startOffset = 0;
    manifest.endOffset = length;
    // An empty verified range marks the new content as not yet checked against the host. Unless
    // the content is empty too, prepends are refused until a verify or replace sets the range to
    // the full window.
    manifest.verifiedStartOffset = 0;
    manifest.verifiedEndOffset = 0;
    manifest.startIsLineBoundary = true;
    manifest.lastAccessMs = nowMs;
    // Must follow replaceRaw, since the fingerprint is taken from the bytes now on disk.
    stampFingerprint(manifest, files);
    files.writeManifest(manifest);
    // The first value only fills the Outcome and is dropped by the caller; the second moves the
    // epoch on.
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
    // An empty append is allowed and only refreshes the manifest, for instance with a new identity
    // or host size.
    if (n > 0) files.appendRaw(request.bytes);
    auto manifest = old;
    manifest.schemaVersion = 2;
    manifest.identity = request.newIdentity;
    manifest.size = request.newSize;
    // This counts stored bytes, while the offsets below are host positions: adding 40 bytes to
    // window 100..350 gives a length of 290 and an end of 390.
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
    // A damaged entry stays replaceable by a caller that read it.
    if (!sameWindow(old, request) || !sameVersion(old, epoch, request)) return Outcome<bool>{false};
    files.replaceRaw(request.bytes);
    // Either file alone counts as an existing entry, so replacing a leftover raw file without a
    // manifest also moves the generation and epoch.
    bool existed = stored.has_value() || diskLength != 0;
    auto n = static_cast<std::int64_t>(request.bytes.size());
    RawCacheManifest manifest = old;
    manifest.schemaVersion = 2;
    // A first write keeps the default generation and leaves the epoch alone. Replacing generation
    // 4 stores 5, which callers holding 4 fail against even after a restart.
    if (existed) manifest.generation = old.generation + 1;
    manifest.identity = request.newIdentity;
    manifest.size = request.newSize;
    manifest.verifiedLength = n;
    // The new window comes from the request and need not touch the old one: 200 bytes at
    // startOffset 500 give 500..700, all of it verified.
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
    // The fingerprint is read from disk only once the cheaper checks pass. They also establish
    // that the file starts at the expected offset, which the read relies on.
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
    // The expected fingerprint was just matched against the disk, so it is stored directly instead
    // of being computed again. The raw file is not changed.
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
    // The new bytes must end exactly where the window starts: 200 bytes before start 500 need
    // newStartOffset 300. The old window must be fully verified, because the result is recorded as
    // verified from its new start.
    if (!snapshot.storageValid || !sameVersion(old, epoch, request) || old.startOffset != request.expectedStartOffset ||
        request.newStartOffset < 0 || request.newStartOffset + n != request.expectedStartOffset ||
        old.verifiedStartOffset != old.startOffset || old.verifiedEndOffset != old.endOffset) {
      return Outcome<bool>{false};
    }
    files.prependRaw(request.bytes);
    auto manifest = old;
    manifest.schemaVersion = 2;
    // The end offsets, identity and host size carry over from the old manifest, as only the front
    // of the window grows.
    manifest.verifiedLength = snapshot.diskLength + n;
    manifest.startOffset = manifest.verifiedStartOffset = request.newStartOffset;
    manifest.startIsLineBoundary = request.startIsLineBoundary;
    manifest.lastAccessMs = nowMs;
    stampFingerprint(manifest, files);
    files.writeManifest(manifest);
    // The epoch stays put; after a non-empty prepend the moved start offset is enough to refuse
    // writes that expect the old window.
    return Outcome<bool>{true};
  };
  co_return co_await serialized<bool>(std::move(key), std::move(work));
}

}  // namespace vessa
