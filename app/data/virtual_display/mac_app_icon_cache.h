#pragma once

// The icons of one host's applications on disk, so that unchanged icons
// are not fetched again after a restart: "mac_app_icons/<host key>/" under
// the application-support directory, one PNG per application and
// "index.json" naming them with their host modification times. Blocking:
// callers run these on a worker.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "domain/virtual_display/mac_app_icons.h"

namespace vessa {

struct MacAppIconCacheLoad {
  MacAppIconMap icons;
  MacAppIconTimes mtimes;
};

struct MacAppIconToStore {
  MacAppIconBytes bytes;
  std::int64_t mtime = 0;
};

std::filesystem::path macAppIconCacheDirectory(const std::filesystem::path& applicationSupport,
                                               std::string_view hostId);

// Never fails: a missing or invalid index gives two empty maps, and an
// entry whose file is missing or empty is left out.
MacAppIconCacheLoad loadMacAppIconCache(const std::filesystem::path& applicationSupport, std::string_view hostId);

// Adds or replaces the icons' files and index entries; the index is
// replaced whole by a rename. An empty map touches nothing. Failures are
// logged and dropped: the icons then stay in memory only.
void putMacAppIcons(const std::filesystem::path& applicationSupport, std::string_view hostId,
                    const std::map<std::string, MacAppIconToStore>& icons);

}  // namespace vessa
