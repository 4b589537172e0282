#pragma once

// A local file the user picked to send to a host, read only when asked.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/async/task.h"

namespace vessa {

struct PickedFile {
  // The last path segment.
  std::string name;
  // The whole content, read on a worker; throws PlatformError when the file
  // cannot be read.
  std::function<Task<std::vector<std::uint8_t>>()> openRead;
  // The content as chunks read one after another on a worker, with no
  // single buffer of the whole file; fails with PlatformError.
  std::function<Stream<std::vector<std::uint8_t>>()> openStream;
  std::optional<std::string> path;
  std::int64_t size = 0;
};

inline constexpr std::size_t kPickedFileChunkBytes = 1 << 20;

// The local file at `path` as a stream of chunks of `chunkBytes` (the last
// one shorter), read on a worker.
Stream<std::vector<std::uint8_t>> readLocalFileChunks(std::string path,
                                                      std::size_t chunkBytes = kPickedFileChunkBytes);

// The chosen paths as picked files, their sizes read from the files on a
// worker (0 for one that cannot be read); the contents are not read yet.
Task<std::vector<PickedFile>> pickedLocalFiles(std::vector<std::string> paths);

}  // namespace vessa
