/*
 * Brings the raw store back under its size limit by deleting the least recently used entries. The
 * directory is listed on a worker, old temporary files are removed first, and only if the rest is
 * still too large are access times read, entries sorted and evicted one by one. Work on an entry
 * is queued under its base name, so it takes its turn with other work on that name. Since files
 * may change between the listing and that turn, age, pins and verification are looked at again
 * inside it.
 */
#include "data/chat/raw_transcript_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/text/base64.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"
#include "data/chat/raw_store_turn.h"

namespace vessa {

using raw_store::KeyFiles;
using raw_store::Outcome;

namespace {

// A younger ".next" file may belong to a write still under way, so the sweep leaves it for an
// hour.
constexpr std::int64_t kStaleTemporarySeconds = 3600;

// What the listing saw of one file. Length and time may be out of date by the time the file's turn
// comes.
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
    // A hashed name is 64 lower-case hex digits and ".h", 66 characters in all. It cannot be
    // decoded, so its shape is the only test.
    if (rest.size() == 66 && rest.ends_with(".h") &&
        rest.substr(0, 64).find_first_not_of("0123456789abcdef") == std::string_view::npos) {
      return std::string(rest);
    }
    auto key = base64UrlDecode(rest);
    // Any other name must decode to valid UTF-8 and encode back to exactly the same name. Lenient
    // decoding changes a text only when it is malformed, so the comparison serves as the validity
    // test.
    if (!key || decodeUtf8Lenient(*key) != *key || rawCacheBaseName(*key) != rest) return std::nullopt;
    return std::string(rest);
  }
  return std::nullopt;
}

std::vector<ListedFile> listStore(const std::filesystem::path& directory) {
  std::vector<ListedFile> files;
  std::error_code error;
  // With the error code given, a directory that cannot be opened yields an empty list instead of
  // an exception.
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    struct stat info {};
    // lstat does not follow links, so symbolic links are skipped along with folders.
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    auto fileName = entry.path().filename().string();
    ListedFile file{.path = entry.path(), .temporary = fileName.ends_with(".next"), .length = info.st_size,
                    .modifiedSeconds = info.st_mtim.tv_sec};
    auto name = entryNameOf(fileName);
    // Files that are neither the store's nor temporary are left out, so they are not counted
    // towards the limit and never deleted.
    if (!name && !file.temporary) continue;
    file.name = name.value_or("");
    files.push_back(std::move(file));
  }
  return files;
}

// What the sweep reports for an entry: its key, or its name when hashed.
std::string keyOfName(const std::string& name) {
  // The base64url alphabet has no dot, so this ending cannot belong to an encoded key.
  if (name.ends_with(".h")) return name;
  return base64UrlDecode(name).value_or(name);
}

}  // namespace

Task<std::int64_t> RawTranscriptStore::deleteStaleTemporary(std::string name, std::filesystem::path file,
                                                            std::int64_t cutoffSeconds) {
  auto work = [file, cutoffSeconds](const KeyFiles&, std::int64_t, std::int64_t) {
    struct stat info {};
    // The time is read again because a writer may have started the file anew since the listing. A
    // file that is gone or fresh frees 0 bytes.
    if (::lstat(file.c_str(), &info) != 0 || info.st_mtim.tv_sec >= cutoffSeconds) return Outcome<std::int64_t>{0};
    if (::unlink(file.c_str()) != 0) return Outcome<std::int64_t>{0};
    return Outcome<std::int64_t>{info.st_size};
  };
  co_return co_await serializedByName<std::int64_t>(std::move(name), std::move(work));
}

Task<RawCacheSweepReport> RawTranscriptStore::sweepCachedRaw(std::set<std::string> protectedKeys) {
  auto cutoffSeconds = raw_store::wallMillisNow() / 1000 - kStaleTemporarySeconds;
  // The directory is copied into the job, which runs on a worker and so does not touch this
  // object.
  auto list = [directory = directory_] { return listStore(directory); };
  auto files = co_await WorkerPool::shared().run(std::move(list));

  std::int64_t total = 0;
  std::int64_t freed = 0;
  std::set<std::string> names;
  for (const auto& file : files) {
    total += file.length;
    // A key's raw file and manifest share one name, and the set makes them one candidate.
    // Temporary files count in the total but do not make a candidate.
    if (!file.temporary) names.insert(file.name);
  }
  for (const auto& file : files) {
    if (!file.temporary || file.modifiedSeconds >= cutoffSeconds) continue;
    // A temporary file of no key has no name to queue under, so its own path stands in.
    auto lockName = file.name.empty() ? file.path.string() : file.name;
    freed += co_await deleteStaleTemporary(std::move(lockName), file.path, cutoffSeconds);
  }

  RawCacheSweepReport report;
  // With a limit of 100, a total of 130 and 40 freed, 90 remain and nothing is evicted.
  if (total - freed <= sweepLimitBytes_) co_return report;

  struct Candidate {
    std::string name;
    std::string key;
    std::int64_t lastAccessMs = 0;
  };
  std::vector<Candidate> candidates;
  for (const auto& name : names) {
    auto readAccess = [](const KeyFiles& files, std::int64_t, std::int64_t) {
      // An entry without a readable manifest counts as last used at 0, so it sorts among the first
      // to go.
      return Outcome<std::int64_t>{files.readManifest().value_or(RawCacheManifest{.lastAccessMs = 0}).lastAccessMs};
    };
    auto lastAccessMs = co_await serializedByName<std::int64_t>(name, std::move(readAccess));
    candidates.push_back({name, keyOfName(name), lastAccessMs});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.lastAccessMs != b.lastAccessMs) return a.lastAccessMs < b.lastAccessMs;
    // Equal times are ordered by key in UTF-16 code units, which makes the eviction order
    // repeatable.
    return toUtf16(a.key) < toUtf16(b.key);
  });

  // Candidates are met by file name, and a hashed name does not read back
  // into its key: keys are compared by the names they give.
  std::set<std::string> protectedNames;
  for (const auto& key : protectedKeys) protectedNames.insert(rawCacheBaseName(key));
  auto remaining = total - freed;
  for (const auto& candidate : candidates) {
    if (remaining <= sweepLimitBytes_) break;
    // Pins are looked at inside the entry's turn, so a pin taken while the
    // sweep waited still holds.
    auto isPinned = [&] { return protectedNames.contains(candidate.name) || pins_.containsName(candidate.name); };
    auto evict = [](const KeyFiles& files, std::int64_t, std::int64_t) {
      auto length = files.rawLength();
      auto manifest = files.readManifest();
      if (manifest) {
        auto view = manifest->forStorageLength(length);
        // An entry whose verified range differs from its full range is kept and reported; -1 marks
        // that, as a byte count is never negative. An entry with no manifest has no range to
        // compare and is removed.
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
    // Waiting here keeps `candidate` and `protectedNames`, which isPinned holds by reference,
    // alive until the queued work has run.
    result = co_await future;
    // -2 means pinned, -1 unverified, and a positive number the bytes freed; 0 is not reported.
    // With a limit of 100 and 130 remaining, freeing 20 leaves 110 and the loop goes on; freeing
    // 15 more leaves 95 and it stops.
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
