#pragma once

#include <filesystem>

#include "core/base/instant.h"
#include "core/async/task.h"

namespace vessa {

// Web uploads stage their files here, under the temporary directory.
inline constexpr char webUploadDirectoryName[] = "vessalink-web-upload";

// Deletes what a crashed or killed upload left behind: every entry of the
// upload directory last changed more than 24 h before `now`. An entry that
// cannot be read or removed is skipped; nothing here fails.
Task<void> cleanupStaleWebTransferTemps(std::filesystem::path temporaryDirectory, Instant now);

}  // namespace vessa
