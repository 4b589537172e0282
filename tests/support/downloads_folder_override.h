#pragma once

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace vessa::test {

// Points the XDG downloads folder at `downloads` until destroyed, through
// a user-dirs.dirs of the test's own, as a desktop session sets it.
class DownloadsFolderOverride {
 public:
  DownloadsFolderOverride(const std::filesystem::path& configHome, const std::filesystem::path& downloads) {
    std::filesystem::create_directories(configHome);
    std::ofstream(configHome / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    g_reload_user_special_dirs_cache();
  }
  ~DownloadsFolderOverride() {
    if (saved_) {
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    g_reload_user_special_dirs_cache();
  }
  DownloadsFolderOverride(const DownloadsFolderOverride&) = delete;
  DownloadsFolderOverride& operator=(const DownloadsFolderOverride&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace vessa::test
