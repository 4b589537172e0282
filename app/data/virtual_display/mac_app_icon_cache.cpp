#include "data/virtual_display/mac_app_icon_cache.h"

#include <exception>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/io/file_io.h"
#include "platform/path_provider.h"

namespace vessa {
namespace {

constexpr const char* kIndexName = "index.json";
// An index of thousands of applications stays far below this.
constexpr std::size_t kMaxIndexBytes = std::size_t{16} << 20;

std::filesystem::path relativeToSupport(std::string_view hostId) {
  return std::filesystem::path("mac_app_icons") / macAppIconHostKey(hostId);
}

}  // namespace

std::filesystem::path macAppIconCacheDirectory(const std::filesystem::path& applicationSupport,
                                               std::string_view hostId) {
  return applicationSupport / relativeToSupport(hostId);
}

MacAppIconCacheLoad loadMacAppIconCache(const std::filesystem::path& applicationSupport, std::string_view hostId) {
  MacAppIconCacheLoad loaded;
  try {
    const auto directory = macAppIconCacheDirectory(applicationSupport, hostId);
    createPrivateDirectories(directory);
    const auto text = readFileHeadNotFollowing(directory / kIndexName, kMaxIndexBytes);
    if (!text) return loaded;
    for (const auto& [path, entry] : decodeMacAppIconIndex(*text)) {
      // The decoder has checked the name: it cannot leave the directory.
      const auto bytes = readFileHeadNotFollowing(directory / entry.fileName, kMaxMacAppIconBatchBytes);
      if (!bytes || bytes->empty()) continue;
      loaded.icons.emplace(path, MacAppIconBytes(bytes->begin(), bytes->end()));
      loaded.mtimes.emplace(path, entry.mtime);
    }
  } catch (const AppError& error) {
    // Every icon is fetched again; nothing is lost but the time.
    logFailure("mac_app_icons", "cache load", error.what());
    return {};
  }
  return loaded;
}

void putMacAppIcons(const std::filesystem::path& applicationSupport, std::string_view hostId,
                    const std::map<std::string, MacAppIconToStore>& icons) {
  if (icons.empty()) return;
  try {
    const auto relative = relativeToSupport(hostId);
    const auto directory = applicationSupport / relative;
    createPrivateDirectories(directory);
    MacAppIconIndex index;
    if (const auto text = readFileHeadNotFollowing(directory / kIndexName, kMaxIndexBytes)) {
      try {
        index = decodeMacAppIconIndex(*text);
      } catch (const InvalidDataError&) {
        // A bad index starts over; the entries put now make the new one.
      }
    }
    for (const auto& [path, icon] : icons) {
      const std::string fileName = macAppIconFileName(path);
      writePrivateFileAtomically(applicationSupport, relative / fileName,
                                 std::string_view(reinterpret_cast<const char*>(icon.bytes.data()), icon.bytes.size()));
      index.insert_or_assign(path, MacAppIconCacheEntry{fileName, icon.mtime});
    }
    writePrivateFileAtomically(applicationSupport, relative / kIndexName, encodeMacAppIconIndex(index));
  } catch (const AppError& error) {
    // The icons stay in memory; the next start fetches them again.
    logFailure("mac_app_icons", "cache write", error.what());
  }
}

}  // namespace vessa
