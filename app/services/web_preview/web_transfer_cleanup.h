#pragma once

#include <cstdint>
#include <filesystem>

#include "core/base/instant.h"
#include "core/async/task.h"

namespace vessa {

// Web uploads stage their files here, under the temporary directory.
inline constexpr char webUploadDirectoryName[] = "vessalink-web-upload";

// Deletes what a crashed or killed upload left behind: every entry of the
// upload directory last changed more than 24 h before `now`, a folder with
// all it holds. No symbolic link is followed: a link is removed itself, its
// target stays. An entry that cannot be read or removed is skipped; only a
// failure to list the directory fails (PlatformError).
Task<void> cleanupWebTransferTemps(std::filesystem::path temporaryDirectory, Instant now);

// Copies the local file `source` into a new folder of its own inside the
// upload directory under `temporaryDirectory` (a private folder, see
// PrivateFolder), under its own name, and gives the copy's path. Blocking;
// throws PlatformError.
std::filesystem::path stageWebUpload(const std::filesystem::path& temporaryDirectory,
                                     const std::filesystem::path& source, std::int64_t stamp);

}  // namespace vessa
