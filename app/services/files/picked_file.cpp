/*
 * Reads picked local files, whole or as a paced stream of chunks, opening and reading them through
 * WorkerPool. pickedLocalFiles looks up the sizes and builds entries whose closures keep the path,
 * so each later call opens the file afresh. emitChunks drives a stream one read at a time: wait at
 * the gate, read at the offset, emit. The consumer reports its running total to
 * ReadAheadGate::taken, which wakes a waiting reader.
 */
#include "services/files/picked_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "core/base/errors.h"
#include "core/async/worker_pool.h"

namespace vessa {
namespace {

std::vector<std::uint8_t> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PlatformError("read_failed", "Could not open the picked file");
  // Block reads: copied a character at a time through the stream buffer, a
  // megabyte takes over ten milliseconds.
  std::vector<std::uint8_t> bytes;
  std::error_code unknownSize;
  const auto size = std::filesystem::file_size(path, unknownSize);
  if (!unknownSize) bytes.reserve(size);
  // A short final read fails the stream yet leaves its bytes counted by gcount, so the loop tests
  // both: 100,000 bytes arrive as 65,536, then 34,464, then 0 ends it.
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) bytes.insert(bytes.end(), block, block + in.gcount());
  if (in.bad()) throw PlatformError("read_failed", "Could not read the picked file");
  return bytes;
}

Task<std::vector<std::uint8_t>> readOnWorker(std::string path) {
  auto read = [path = std::move(path)] { return readWhole(path); };
  co_return co_await WorkerPool::shared().run(std::move(read));
}

// Closes the file when the stream's last reader lets go of it.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Repeats pread until `length` bytes are in, so a shorter result means the end of the file;
// emitChunks relies on this to spot the last chunk.
std::vector<std::uint8_t> readChunkAt(int fd, std::int64_t offset, std::size_t length) {
  std::vector<std::uint8_t> chunk(length);
  std::size_t got = 0;
  while (got < length) {
    const auto n = ::pread(fd, chunk.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PlatformError("read_failed", "Could not read the picked file");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  chunk.resize(got);
  return chunk;
}

Task<void> emitChunks(std::string path, std::size_t chunkBytes, std::shared_ptr<ReadAheadGate> gate,
                      StreamEmitter<std::vector<std::uint8_t>> out) {
  // Shared with each read closure, so the descriptor stays open while a worker may still be using
  // it.
  auto file = std::make_shared<OpenFile>();
  auto open = [path] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); };
  file->fd = co_await WorkerPool::shared().run(std::move(open));
  if (file->fd < 0) throw PlatformError("read_failed", "Could not open the picked file");
  std::int64_t offset = 0;
  while (!out.isStopped()) {
    if (gate) co_await gate->roomFor(offset, out.stop());
    // The gate also returns on cancellation, so stopping is checked again before another read.
    if (out.isStopped()) co_return;
    auto read = [file, offset, chunkBytes] { return readChunkAt(file->fd, offset, chunkBytes); };
    auto chunk = co_await WorkerPool::shared().run(std::move(read));
    if (chunk.empty()) co_return;
    offset += static_cast<std::int64_t>(chunk.size());
    // Saves a read after a short chunk. With 1 MiB chunks, 2.5 MiB ends at the third chunk;
    // exactly 2 MiB needs a third read, which comes back empty.
    const bool last = chunk.size() < chunkBytes;
    out.emit(std::move(chunk));
    if (last) co_return;
  }
}

}  // namespace

void ReadAheadGate::taken(std::int64_t bytes) {
  // `bytes` is a running total, so a late, smaller report must not move it back.
  taken_ = std::max(taken_, bytes);
  if (waiting_) waiting_->tryComplete();
}

// With a limit of 4 and chunks of 1, a reader at 4 with 0 taken waits; taken(1) leaves 3 and lets
// it go on. The single `waiting_` slot serves one waiter at a time. The limit must be above zero,
// or the first read would already wait.
Task<void> ReadAheadGate::roomFor(std::int64_t read, CancellationToken stop) {
  while (read - taken_ >= limit_ && !stop.isCancelled()) {
    waiting_.emplace();
    auto woken = waiting_->future();
    auto wake = [completer = *waiting_] { completer.tryComplete(); };
    const auto stopping = stop.onCancel(std::move(wake));
    co_await woken;
    waiting_.reset();
  }
}

Stream<std::vector<std::uint8_t>> readLocalFileChunks(std::string path, std::size_t chunkBytes,
                                                      std::shared_ptr<ReadAheadGate> gate) {
  // A zero length would make the first read come back empty and pass for an empty file. This
  // throws from the call itself, not through the stream.
  if (chunkBytes == 0) throw ArgumentError("a chunk cannot be empty");
  return Stream<std::vector<std::uint8_t>>::generate(
      [path = std::move(path), chunkBytes, gate](StreamEmitter<std::vector<std::uint8_t>> out) {
        return emitChunks(path, chunkBytes, gate, std::move(out));
      });
}

Task<std::vector<PickedFile>> pickedLocalFiles(std::vector<std::string> paths) {
  auto readSizes = [paths] {
    std::vector<std::int64_t> found;
    for (const auto& path : paths) {
      std::error_code error;
      const auto size = std::filesystem::file_size(path, error);
      // A failed lookup still adds an entry, keeping sizes[i] in step with paths[i].
      found.push_back(error ? 0 : static_cast<std::int64_t>(size));
    }
    return found;
  };
  const std::vector<std::int64_t> sizes = co_await WorkerPool::shared().run(std::move(readSizes));
  std::vector<PickedFile> files;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto& path = paths[i];
    const auto slash = path.rfind('/');
    files.push_back({.name = slash == std::string::npos ? path : path.substr(slash + 1),
                     .openRead = [path] { return readOnWorker(path); },
                     .openStream =
                         [path](std::shared_ptr<ReadAheadGate> gate) {
                           return readLocalFileChunks(path, kPickedFileChunkBytes, std::move(gate));
                         },
                     .path = path,
                     .size = sizes[i]});
  }
  co_return files;
}

}  // namespace vessa
