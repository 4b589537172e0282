/*
 * Continues a line-based transcript from where the last scan stopped and keeps the latest prompt
 * and reply instants. A shared worker checks the file's status and either finishes there or hands
 * back a read of a megabyte or more. Such reads go to a separate runner, at most two at a time,
 * with later ones waiting in order. The state returned by one scan is the starting point of the
 * next.
 */
#include "services/discovery/exchange_scanner.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <variant>

#include "core/memory/c_handle.h"
#include "core/text/utf8.h"
#include "core/async/worker_pool.h"
#include "domain/discovery/exchange_line_classifier.h"

namespace vessa {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

// What a read starts from, owned by the worker that runs it.
struct ExchangeRead {
  AgentKind agent = AgentKind::claude;
  std::filesystem::path source;
  // Used in the state and in errors, while source is the path that is opened.
  std::string recorded;
  std::optional<std::string> devIno;
  Instant modifiedAt = Instant::fromMicrosecondsSinceEpoch(0);
  std::int64_t startOffset = 0;
  // The unfinished last line of the previous scan. Its bytes lie before startOffset and are not
  // read again.
  std::string carry;
  std::optional<Instant> lastPromptAt;
  std::optional<Instant> lastReplyAt;
};

// Takes the error number by value, so building the message cannot change it.
[[noreturn]] void failRead(const std::string& what, const std::string& recorded, int error) {
  throw ExchangeSourceError(what + " " + recorded + ": " + std::strerror(error), recorded);
}

// Only a JSON object classifies; the rest (blank lines, mostly) is skipped
// before a parse that would fail by throwing.
bool mayBeObject(std::string_view line) {
  const auto first = line.find_first_not_of(" \t\r");
  return first != std::string_view::npos && line[first] == '{';
}

// Keeps the maximum rather than the last one seen, so lines out of time order do no harm.
void keepLatest(std::optional<Instant>& kept, const Instant& at) {
  if (!kept || at > *kept) kept = at;
}

// Reads from startOffset to the end of the file, in chunks. Complete lines are classified and the
// tail after the last newline becomes the new carry. If a 100-byte file ends with a 10-byte
// partial line, the state has offset 100 and those 10 bytes; once the file has 130 bytes, the next
// scan reads 30 and puts the carry in front.
ExchangeScanState readAppended(ExchangeRead read) {
  using File = std::unique_ptr<std::FILE, ReleaseWith<std::fclose>>;
  // The e in the mode sets close-on-exec, so a program started meanwhile does not inherit the
  // descriptor.
  File file(std::fopen(read.source.c_str(), "rbe"));
  if (!file) failRead("cannot open", read.recorded, errno);
  if (::fseeko(file.get(), read.startOffset, SEEK_SET) != 0) failRead("cannot seek in", read.recorded, errno);

  std::string buffer = std::move(read.carry);
  std::size_t searchFrom = 0;
  std::string chunk(kChunkBytes, '\0');
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    // Zero bytes means either end of file or an error, and only ferror tells them apart.
    if (got == 0) {
      if (std::ferror(file.get())) failRead("cannot read", read.recorded, errno);
      break;
    }
    buffer.append(chunk, 0, got);
    std::size_t lineStart = 0;
    // With "ab\ncd\nef" in the buffer, feeds at 2 and 5 give "ab" and "cd", and lineStart ends at
    // 6. The views point into the buffer, so it is trimmed only after this loop.
    for (auto feed = buffer.find('\n', searchFrom); feed != std::string::npos; feed = buffer.find('\n', lineStart)) {
      const auto bytes = std::string_view(buffer).substr(lineStart, feed - lineStart);
      lineStart = feed + 1;
      if (!mayBeObject(bytes)) continue;
      if (auto classified = classifyExchangeLine(read.agent, decodeUtf8Lenient(bytes), read.modifiedAt)) {
        keepLatest(classified->kind == ExchangeLineKind::prompt ? read.lastPromptAt : read.lastReplyAt,
                   classified->at);
      }
    }
    buffer.erase(0, lineStart);
    // What is left holds no newline, so the next search starts at the new bytes and a long line is
    // not searched again for each chunk.
    searchFrom = buffer.size();
  }
  // The position reached, not the size from the earlier stat, since the file may have grown in
  // between. Taking the old size would read those bytes twice.
  const auto position = ::ftello(file.get());
  if (position < 0) failRead("cannot read", read.recorded, errno);
  return ExchangeScanState{.agent = read.agent,
                           .path = std::move(read.recorded),
                           .devIno = std::move(read.devIno),
                           .scannedSize = position,
                           .offset = position,
                           .carry = decodeUtf8Lenient(buffer),
                           .lastPromptAt = read.lastPromptAt,
                           .lastReplyAt = read.lastReplyAt};
}

// The scan's decision, made beside the file: a finished state, or a read
// large enough to leave the shared workers.
std::variant<ExchangeScanState, ExchangeRead> prepare(AgentKind agent, std::filesystem::path source,
                                                      std::string recorded,
                                                      std::optional<ExchangeScanState> previous) {
  struct stat status {};
  if (::stat(source.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw ExchangeSourceError("Exchange source is not a file", recorded);
  }
  const std::int64_t size = status.st_size;
  const bool samePlace = previous && previous->agent == agent && previous->path == recorded;
  if (samePlace && size == previous->offset) return std::move(*previous);

  // Taken from the status just read, so no second look can see another file.
  auto devIno = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  // A previous state without an identity cannot show a replacement, so it is judged by path, agent
  // and size alone.
  const bool replaced = samePlace && previous->devIno && *previous->devIno != devIno;
  // A file shorter than the old offset, say 300 bytes after 500, cannot be a continuation.
  const bool restart = !samePlace || size < previous->offset || replaced;

  ExchangeRead read{.agent = agent,
                    .source = std::move(source),
                    .recorded = std::move(recorded),
                    .devIno = std::move(devIno),
                    .modifiedAt = Instant::fromMicrosecondsSinceEpoch(
                        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000 + status.st_mtim.tv_nsec / 1000)};
  // On a restart the defaults stay: offset 0, no carry and no instants, so nothing from the old
  // content mixes with the new.
  if (!restart) {
    read.startOffset = previous->offset;
    read.carry = std::move(previous->carry);
    read.lastPromptAt = previous->lastPromptAt;
    read.lastReplyAt = previous->lastReplyAt;
  }
  // The carry counts because it is processed again with the new bytes. For size 3,000,000, offset
  // 2,000,000 and a carry of 50,000, pending is 1,050,000, which is over the limit of 1,048,576.
  const auto pending = size - read.startOffset + static_cast<std::int64_t>(read.carry.size());
  if (pending >= ExchangeScanner::kLargeReadBytes) return read;
  return readAppended(std::move(read));
}

}  // namespace

ExchangeSourceError::ExchangeSourceError(std::string message, std::string path)
    : AppError(std::move(message)), path_(std::move(path)) {}

// The runner keeps a bare pointer to the pool. This relies on largeReads_ being declared before
// runner_: it is built first and destroyed last.
ExchangeScanner::ExchangeScanner()
    : largeReads_(std::make_unique<WorkerPool>(kMaxLargeReads)),
      runner_([pool = largeReads_.get()](UniqueFunction<ExchangeScanState()> read) {
        return pool->run(std::move(read));
      }) {}

ExchangeScanner::ExchangeScanner(Runner runner) : runner_(std::move(runner)) {}

// Defined here, where WorkerPool is a complete type, as the unique_ptr needs to delete it.
ExchangeScanner::~ExchangeScanner() = default;

Task<ExchangeScanResult> ExchangeScanner::scan(AgentKind agent, std::filesystem::path read, std::string recorded,
                                               std::optional<ExchangeScanState> previous) {
  auto job = [agent, read = std::move(read), recorded = std::move(recorded),
              previous = std::move(previous)]() mutable {
    return prepare(agent, std::move(read), std::move(recorded), std::move(previous));
  };
  auto prepared = co_await WorkerPool::shared().run(std::move(job));
  if (auto* done = std::get_if<ExchangeScanState>(&prepared)) co_return ExchangeScanResult{std::move(*done)};
  // Named: g++ 12 destroys a temporary made inside a co_await twice.
  UniqueFunction<ExchangeScanState()> large = [read = std::move(std::get<ExchangeRead>(prepared))]() mutable {
    return readAppended(std::move(read));
  };
  auto state = co_await readLarge(std::move(large));
  co_return ExchangeScanResult{std::move(state)};
}

Task<ExchangeScanState> ExchangeScanner::readLarge(UniqueFunction<ExchangeScanState()> read) {
  if (runningLargeReads_ < kMaxLargeReads) {
    ++runningLargeReads_;
  } else {
    // Released by a finishing read, which hands its slot on without counting out.
    Completer<void> turn;
    waitingLargeReads_.push_back(turn);
    co_await turn.future();
  }
  // Result and exception are both held back so that the slot is released exactly once, whether the
  // read succeeded or threw.
  std::optional<ExchangeScanState> state;
  std::exception_ptr error;
  try {
    state = co_await runner_(std::move(read));
  } catch (...) {
    error = std::current_exception();
  }
  releaseLargeRead();
  if (error) std::rethrow_exception(error);
  co_return std::move(*state);
}

// With two reads running and one waiting, the first to finish leaves the count at 2 and wakes the
// waiter; with none waiting, the count drops to 1.
void ExchangeScanner::releaseLargeRead() {
  if (waitingLargeReads_.empty()) {
    --runningLargeReads_;
    return;
  }
  auto next = std::move(waitingLargeReads_.front());
  // Removed before it is completed, so the queue no longer holds this waiter when its coroutine
  // resumes.
  waitingLargeReads_.pop_front();
  next.complete();
}

}  // namespace vessa
