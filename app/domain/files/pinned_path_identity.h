#pragma once

// A pin's file identity on its host: the script that reads a path's device
// and inode, the one that looks for that inode again under a root after a
// move, and the readers of their answers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

struct PinnedPathIdentity {
  std::int64_t device = 0;
  std::int64_t inode = 0;

  bool operator==(const PinnedPathIdentity&) const = default;
};

// Prints "<device> <inode>" of the path, BSD stat tried first. "~" and "~/"
// expand to the host's home; anything else reaches the script quoted.
std::string pinnedPathStatCommand(std::string_view path);
// Prints the first path under `root` with that inode, searching only when
// the root lies on `device`, on that one file system and at most 8 levels
// deep. Prints nothing otherwise.
std::string pinnedPathFindCommand(std::string_view root, std::int64_t device, std::int64_t inode);

// Exactly two integers above 0 separated by white space; anything else,
// surrounding white space aside, is no identity.
std::optional<PinnedPathIdentity> parsePinnedPathIdentity(std::string_view output);
// The first line of the trimmed answer of the find command, or none when it
// is empty.
std::optional<std::string> parsePinnedPathFound(std::string_view output);

}  // namespace vessa
