#pragma once

// Reads only what a local transcript file gained since its last scan and
// keeps the latest prompt and reply instants found in it. Runs on this
// computer's own files (no SSH): the host catalog calls it for each session.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/base/errors.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/memory/unique_function.h"
#include "domain/discovery/exchange_scan_state.h"

namespace vessa {

class WorkerPool;

// A file-system failure of one scan: the path is not a regular file, or it
// could not be opened or read. `path` is the path as recorded.
class ExchangeSourceError : public AppError {
 public:
  ExchangeSourceError(std::string message, std::string path);
  std::string_view kind() const noexcept override { return "file-system"; }
  const std::string& path() const noexcept { return path_; }

 protected:
  std::string_view prefix() const noexcept override { return "File system error"; }

 private:
  std::string path_;
};

struct ExchangeScanResult {
  ExchangeScanState state;
  bool operator==(const ExchangeScanResult&) const = default;
};

class ExchangeScanner {
 public:
  // Runs one large read away from the shared workers and hands back its state.
  using Runner = UniqueFunction<Task<ExchangeScanState>(UniqueFunction<ExchangeScanState()>)>;

  static constexpr std::int64_t kLargeReadBytes = 1 << 20;
  static constexpr int kMaxLargeReads = 2;

  ExchangeScanner();
  explicit ExchangeScanner(Runner runner);
  ~ExchangeScanner();
  ExchangeScanner(const ExchangeScanner&) = delete;
  ExchangeScanner& operator=(const ExchangeScanner&) = delete;

  // `read` is the file to open, `recorded` the path the state keeps. An
  // unchanged size hands `previous` back without reading. Throws
  // ExchangeSourceError; the caller keeps `previous` then. Scans of one file
  // must not overlap: the caller chains them. Main loop only.
  Task<ExchangeScanResult> scan(AgentKind agent, std::filesystem::path read, std::string recorded,
                                std::optional<ExchangeScanState> previous);

 private:
  Task<ExchangeScanState> readLarge(UniqueFunction<ExchangeScanState()> read);
  void releaseLargeRead();

  std::unique_ptr<WorkerPool> largeReads_;
  Runner runner_;
  int runningLargeReads_ = 0;
  std::deque<Completer<void>> waitingLargeReads_;
};

}  // namespace vessa
