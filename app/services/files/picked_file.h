#pragma once

// A local file the user picked to send to a host, read only when asked.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"

namespace vessa {

struct PickedFile {
  // The last path segment.
  std::string name;
  // The whole content, read on a worker; throws PlatformError when the file
  // cannot be read.
  std::function<Task<std::vector<std::uint8_t>>()> openRead;
  std::optional<std::string> path;
  std::int64_t size = 0;
};

// The chosen paths as picked files, their sizes read from the files on a
// worker (0 for one that cannot be read); the contents are not read yet.
Task<std::vector<PickedFile>> pickedLocalFiles(std::vector<std::string> paths);

}  // namespace vessa
