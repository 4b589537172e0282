#pragma once

#include <filesystem>
#include <string>

#include "core/async/task.h"

namespace vessa {

// Where the application's bundled files lie: VESSA_ASSETS_DIR when set, else
// the `assets` directory beside the `lib` directory that holds the
// application library.
std::filesystem::path assetsDirectory();

// The text of one bundled file, read on a worker; fails with a FormatError
// naming the asset when it is missing or unreadable. `relative` may not leave
// the assets directory.
Task<std::string> loadAssetText(std::string relative);

}  // namespace vessa
