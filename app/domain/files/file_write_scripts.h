#pragma once

// The host scripts of an in-place write and the readers of their answers:
// a preflight that creates the temporary file beside the target, the
// command that fills it, and the commit that replaces the target under a
// lock directory only while the target's hash still matches.

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// Bytes streamed to the host per slice, by in-place writes and uploads.
inline constexpr std::size_t kTransferSliceBytes = 262144;

// `target` + ".vessalink-cas.lock".
std::string compareAndSwapLockPath(std::string_view target);

// Whether the text is 64 lowercase hexadecimal digits.
bool isSha256Hex(std::string_view text);

// Sweeps editor temporary files older than an hour from `directory`, then
// creates `temporary` empty, private and exclusively: a name that exists
// already, a planted link included, fails instead of being written through.
std::string inPlaceWritePreflightScript(std::string_view directory, std::string_view temporary);
bool inPlaceWritePreflightPassed(std::string_view output);

// Fills the temporary file from standard input.
std::string inPlaceWriteFillScript(std::string_view temporary);

// Takes the lock (clearing one abandoned for over 2 minutes), refuses a
// symbolic link and a temporary file of another size than `size`, compares
// the target's SHA-256 with `expectedSha256` when given, gives the
// temporary file the target's permission bits (0600 in ~/.vessalink, the
// umask's for a new file) and renames it over the target.
std::string inPlaceWriteCommitScript(std::string_view target, std::string_view temporary, std::size_t size,
                                     const std::optional<std::string>& expectedSha256);
// Returns on "VCUP_DONE"; throws FileTransferException: conflict for a
// changed file, a symbolic link or another writer's lock, verify otherwise.
void checkInPlaceWriteCommit(std::string_view output);

// Deletes the temporary file; its own failure does not matter.
std::string removeEditorTemporaryScript(std::string_view temporary);

}  // namespace vessa
