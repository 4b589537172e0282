#pragma once

// A local file the user picked to send to a host, read only when asked.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/cancellation.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"

namespace vessa {

// Holds a chunked read back while `limit` bytes it read are not yet taken:
// streams have no back-pressure, and a disk outruns an upload, so without
// it a large file would sit whole in memory.
class ReadAheadGate {
 public:
  explicit ReadAheadGate(std::int64_t limit) : limit_(limit) {}
  // The reader has taken the first `bytes` bytes.
  void taken(std::int64_t bytes);
  // Resolves once `read` is less than `limit` ahead of what was taken, or
  // when `stop` is cancelled.
  Task<void> roomFor(std::int64_t read, CancellationToken stop);

 private:
  std::int64_t limit_;
  std::int64_t taken_ = 0;
  std::optional<Completer<void>> waiting_;
};

struct PickedFile {
  // The last path segment.
  std::string name;
  // The whole content, read on a worker; throws PlatformError when the file
  // cannot be read.
  std::function<Task<std::vector<std::uint8_t>>()> openRead;
  // The content as chunks read one after another on a worker, paced by the
  // gate when one is given; fails with PlatformError.
  std::function<Stream<std::vector<std::uint8_t>>(std::shared_ptr<ReadAheadGate>)> openStream;
  std::optional<std::string> path;
  std::int64_t size = 0;
};

inline constexpr std::size_t kPickedFileChunkBytes = 1 << 20;

// The local file at `path` as a stream of chunks of `chunkBytes` (the last
// one shorter), read on a worker; with a gate, each read waits for room.
Stream<std::vector<std::uint8_t>> readLocalFileChunks(std::string path,
                                                      std::size_t chunkBytes = kPickedFileChunkBytes,
                                                      std::shared_ptr<ReadAheadGate> gate = nullptr);

// The chosen paths as picked files, their sizes read from the files on a
// worker (0 for one that cannot be read); the contents are not read yet.
Task<std::vector<PickedFile>> pickedLocalFiles(std::vector<std::string> paths);

}  // namespace vessa
