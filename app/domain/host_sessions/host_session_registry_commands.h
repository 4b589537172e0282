#pragma once

// Host scripts around the shared registry file and its lock folder, with the
// parsers of what they print.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

inline constexpr std::string_view kHostSessionRegistryPath = "~/.vessalink/session-index-v1.json";
inline constexpr std::int64_t kHostSessionRegistryMaxBytes = 64 * 1024 * 1024;
// A lock older than this was left by a sync that never finished.
inline constexpr int kHostSessionRegistryLockStaleSeconds = 300;

// Prints VCREG_PRESENT when the registry is a regular file, else VCREG_MISSING.
std::string hostSessionRegistryPresenceCommand();
bool hostSessionRegistryPresent(std::string_view output);

// Prints VCREG_REV: and the revision found in the file's first 128 bytes
// (0 when there is no file), or VCREG_BAD.
std::string hostSessionRegistryRevisionCommand();
std::optional<std::int64_t> parseHostSessionRegistryRevision(std::string_view output);

// Takes the lock folder with `token` (a UUID; ArgumentError otherwise),
// clearing a stale one first, and prints VCREG_LOCKED or VCREG_BUSY.
std::string acquireHostSessionRegistryLockCommand(std::string_view token);
bool hostSessionRegistryLocked(std::string_view output);
// Removes the lock folder only when it holds `token`.
std::string releaseHostSessionRegistryLockCommand(std::string_view token);

// Leaves the folder 0700 and the file 0600 after a write.
std::string hostSessionRegistryModesCommand();

}  // namespace vessa
