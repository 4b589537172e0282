#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/providers/providers.h"
#include "domain/files/pinned_path_identity.h"

namespace vessa {

// A pin as the resolver needs it: where it was stored, what it was, and
// the folder to search under when it moved (the project's root, or the
// pin's parent folder when the project is unknown).
struct PinnedPathLookup {
  std::optional<std::int64_t> device;
  std::string hostId;
  std::optional<std::int64_t> inode;
  std::string path;
  std::string root;
};

inline constexpr Duration kPinnedPathStatLimit = seconds(5);
inline constexpr Duration kPinnedPathFindLimit = seconds(10);

// The device and inode of the path on the host, read within 5 s; none when
// the host cannot be reached, the path is gone, or the answer is no
// identity. Never throws.
Task<std::optional<PinnedPathIdentity>> readPinnedPathIdentity(Ref ref, std::string hostId, std::string path);

// Where the pin is now: the stored path while it still has the stored
// identity (or has none to compare), else the first path under the root
// with the stored inode on the root's own file system, at most 8 levels
// down. None when the host cannot be reached, the search finds nothing or
// answers a path outside the root, or a command fails or runs out of time.
// Never throws.
Task<std::optional<std::string>> resolvePinnedPath(Ref ref, PinnedPathLookup lookup);

}  // namespace vessa
