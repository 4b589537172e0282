#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/async/task.h"

namespace vessa {

// One change below a watched directory. A removal on the watched directory
// itself also stands for events the system dropped: whoever listens should
// look at the whole tree again.
struct DirectoryEvent {
  std::string path;
  bool removal = false;

  bool operator==(const DirectoryEvent&) const = default;
};

// Watching stops when this goes.
class DirectoryWatch {
 public:
  virtual ~DirectoryWatch() = default;
};

// Watches whole trees of directories; an interface so tests can feed events.
class DirectoryWatcher {
 public:
  using OnEvent = std::function<void(const DirectoryEvent&)>;

  virtual ~DirectoryWatcher() = default;
  // Covers `directory` and every directory below it, those made later
  // included. Events arrive on the main loop. Fails when `directory` itself
  // cannot be watched.
  virtual Task<std::shared_ptr<DirectoryWatch>> watchTree(std::filesystem::path directory, OnEvent onEvent) = 0;
  // Covers `directory` alone: what is made, changed or removed in it, not
  // below it. Fails when `directory` cannot be watched.
  virtual Task<std::shared_ptr<DirectoryWatch>> watchDirectory(std::filesystem::path directory, OnEvent onEvent) = 0;
};

// inotify, one watch per directory, shared by the trees that contain it.
std::unique_ptr<DirectoryWatcher> createInotifyDirectoryWatcher();

}  // namespace vessa
