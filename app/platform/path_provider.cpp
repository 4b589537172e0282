/*
 * Works out where the application keeps its data, settings, cache and temporary files, and creates
 * the folders on request. withRoots settles all roots once, taking explicit values first, then
 * environment variables, then defaults under the home directory. A root that cannot be placed
 * stays empty and throws only when its getter is called. The ensure methods build on those getters
 * and on createPrivateDirectories.
 */
#include "platform/path_provider.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/errors.h"
#include "platform/login_name.h"

namespace vessa {
namespace {

constexpr const char* applicationFolder = "vessalink";

// Unset, empty and relative values all count as absent, so a relative value cannot make paths
// depend on the working directory.
std::optional<std::filesystem::path> absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> passwdHome() {
  const auto entry = userDatabaseEntry();
  if (!entry || !entry->home.starts_with('/')) return std::nullopt;
  return std::filesystem::path(entry->home);
}

std::optional<std::filesystem::path> underHome(const std::optional<std::filesystem::path>& home,
                                               const char* relative) {
  if (!home) return std::nullopt;
  return *home / relative / applicationFolder;
}

std::filesystem::path require(const std::optional<std::filesystem::path>& path, const char* what) {
  if (!path) {
    throw PlatformError("home_directory_unknown",
                        std::string("cannot place the ") + what + ": neither $HOME nor the user database names a home");
  }
  return *path;
}

}  // namespace

PathProvider PathProvider::fromEnvironment() { return withRoots({}); }

PathProvider PathProvider::withRoots(PathRoots roots) {
  // Home is settled first because the fallbacks below are built on it.
  if (!roots.home) roots.home = absoluteVariable("HOME");
  if (!roots.home) roots.home = passwdHome();
  auto xdg = [&](std::optional<std::filesystem::path>& root, const char* variable, const char* fallback) {
    // An explicit root is used as it stands, without the application folder appended.
    if (root) return;
    if (auto base = absoluteVariable(variable)) {
      // With XDG_DATA_HOME=/data this gives /data/vessalink; without it and with home /home/u, the
      // fallback gives /home/u/.local/share/vessalink.
      root = *base / applicationFolder;
    } else {
      root = underHome(roots.home, fallback);
    }
  };
  xdg(roots.applicationSupport, "XDG_DATA_HOME", ".local/share");
  xdg(roots.config, "XDG_CONFIG_HOME", ".config");
  xdg(roots.cache, "XDG_CACHE_HOME", ".cache");
  // Used without an application folder, unlike the roots above.
  if (!roots.temp) roots.temp = absoluteVariable("TMPDIR").value_or("/tmp");
  return PathProvider(std::move(roots));
}

std::filesystem::path PathProvider::applicationSupportDirectory() const {
  return require(roots_.applicationSupport, "application support directory");
}

std::filesystem::path PathProvider::configDirectory() const { return require(roots_.config, "config directory"); }

std::filesystem::path PathProvider::cacheDirectory() const { return require(roots_.cache, "cache directory"); }

// Needs no check like the others, since withRoots leaves a value here in every case.
std::filesystem::path PathProvider::temporaryDirectory() const { return *roots_.temp; }

std::filesystem::path PathProvider::homeDirectory() const { return require(roots_.home, "home directory"); }

std::filesystem::path PathProvider::ensureApplicationSupportDirectory() const {
  auto directory = applicationSupportDirectory();
  createPrivateDirectories(directory);
  return directory;
}

std::filesystem::path PathProvider::ensureConfigDirectory() const {
  auto directory = configDirectory();
  createPrivateDirectories(directory);
  return directory;
}

std::filesystem::path PathProvider::ensureCacheDirectory() const {
  auto directory = cacheDirectory();
  createPrivateDirectories(directory);
  return directory;
}

// Creates each missing level from the top down with access for the owner only. Levels that already
// exist keep their permissions.
void createPrivateDirectories(const std::filesystem::path& directory) {
  std::filesystem::path current;
  for (const auto& part : directory.lexically_normal()) {
    current /= part;
    // A trailing slash yields an empty last part, and the root directory itself is not ours to
    // create.
    if (part.empty() || current == current.root_path()) continue;
    if (::mkdir(current.c_str(), 0700) == 0) {
      // The umask may have taken bits we asked for; these folders are private.
      ::chmod(current.c_str(), 0700);
      continue;
    }
    // Saved at once, because later calls may overwrite errno.
    int error = errno;
    std::error_code ignored;
    // EEXIST also covers another process creating the folder first. A link to a directory is
    // accepted; a plain file in the way is an error.
    if (error == EEXIST && std::filesystem::is_directory(current, ignored)) continue;
    throw PlatformError("directory_create_failed", "cannot create " + current.string() + ": " + std::generic_category().message(error),
                        directory.string());
  }
}

}  // namespace vessa
