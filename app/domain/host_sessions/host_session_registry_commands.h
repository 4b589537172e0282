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

// Prints VCREG_PRESENT when the registry is a regular file, else
// VCREG_MISSING; a symbolic link there counts as no registry.
std::string hostSessionRegistryPresenceCommand();
bool hostSessionRegistryPresent(std::string_view output);

// Prints VCREG_REV: and the revision found in the file's first 128 bytes
// (0 when there is no file or a symbolic link in its place), or VCREG_BAD.
std::string hostSessionRegistryRevisionCommand();
std::optional<std::int64_t> parseHostSessionRegistryRevision(std::string_view output);

// Takes the lock folder with `token` (a UUID; ArgumentError otherwise),
// clearing a stale one first, and prints VCREG_LOCKED or VCREG_BUSY; or
// VCREG_UNSAFE, taking nothing, when ~/.vessalink is a symbolic link or
// not a folder of the user.
std::string acquireHostSessionRegistryLockCommand(std::string_view token);
bool hostSessionRegistryLocked(std::string_view output);
bool hostSessionRegistryFolderUnsafe(std::string_view output);
// Removes the lock folder only when it holds `token`.
std::string releaseHostSessionRegistryLockCommand(std::string_view token);

// Replaces the registry whole with its standard input, by a private
// temporary file renamed over it: the folder stays 0700, the file 0600, and
// a symbolic link at the registry's path is replaced, never written
// through. Prints VCREG_WRITTEN once the file is in place.
std::string hostSessionRegistryWriteCommand();
bool hostSessionRegistryWritten(std::string_view output);

}  // namespace vessa
