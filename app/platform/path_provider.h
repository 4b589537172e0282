#pragma once

#include <filesystem>
#include <optional>

namespace vessa {

// Directories to use instead of the ones the environment names. A root given
// here is used as it is, with no "vessalink" appended.
struct PathRoots {
  std::optional<std::filesystem::path> applicationSupport;
  std::optional<std::filesystem::path> config;
  std::optional<std::filesystem::path> cache;
  std::optional<std::filesystem::path> temp;
  std::optional<std::filesystem::path> home;
};

// Where the application keeps its files, after the XDG base directory rules:
// an XDG variable that is empty or not an absolute path counts as unset.
// Everything is resolved once, when the provider is made. The getters only
// name directories; the ensure... variants also create them (mode 0700).
class PathProvider {
 public:
  static PathProvider fromEnvironment();
  // Roots not given are resolved as fromEnvironment does, with the home
  // directory (given or found) as the base of the defaults.
  static PathProvider withRoots(PathRoots roots);

  // $XDG_DATA_HOME/vessalink, by default ~/.local/share/vessalink.
  std::filesystem::path applicationSupportDirectory() const;
  // $XDG_CONFIG_HOME/vessalink, by default ~/.config/vessalink.
  std::filesystem::path configDirectory() const;
  // $XDG_CACHE_HOME/vessalink, by default ~/.cache/vessalink.
  std::filesystem::path cacheDirectory() const;
  // $TMPDIR when absolute, else /tmp.
  std::filesystem::path temporaryDirectory() const;
  // $HOME when absolute, else the user's passwd entry. PlatformError
  // "home_directory_unknown" when neither names one, as do the directories
  // that default to a place under it.
  std::filesystem::path homeDirectory() const;

  std::filesystem::path ensureApplicationSupportDirectory() const;
  std::filesystem::path ensureConfigDirectory() const;
  std::filesystem::path ensureCacheDirectory() const;

 private:
  explicit PathProvider(PathRoots resolved) : roots_(std::move(resolved)) {}
  PathRoots roots_;
};

// Creates `directory` and any missing parents with mode 0700, leaving existing
// ones as they are; PlatformError "directory_create_failed" when it cannot.
void createPrivateDirectories(const std::filesystem::path& directory);

}  // namespace vessa
