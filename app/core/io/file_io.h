#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// Writes all of `bytes` to `fd`, going on after interruptions; false with
// errno set when a write fails.
bool writeAllToFd(int fd, std::string_view bytes);

// Makes a rename inside `directory` durable; best effort.
void syncDirectory(const std::filesystem::path& directory);

// Up to `maxBytes` from the start of a regular file; none when it is not
// one or cannot be read. Never waits on a FIFO or device. Blocking.
std::optional<std::string> readFileHead(const std::filesystem::path& path, std::size_t maxBytes);
// The same, but none when the file itself is a symbolic link, so a link
// planted in a private directory cannot make it read another file.
std::optional<std::string> readFileHeadNotFollowing(const std::filesystem::path& path, std::size_t maxBytes);

// Writes `bytes` as the file `relative` below `base` (a file under
// ~/.vessalink, say) so that readers see the old file or the whole new one and
// no other user ever sees any of it: missing directories are made 0700, the
// file is written under an unpredictable temporary name created 0600, gets
// `mode` by fchmod, reaches the disk, then is renamed over the target. `base`
// may be reached through a symbolic link (a home behind /home), but no
// directory of `relative` nor the file itself is followed. `relative` holds
// no "..", "." or root. Throws PlatformError "private_write_failed"; the
// temporary file is gone then.
void writePrivateFileAtomically(const std::filesystem::path& base, const std::filesystem::path& relative,
                                std::string_view bytes, mode_t mode = 0600);

}  // namespace vessa
