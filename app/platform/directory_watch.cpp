/*
 * Turns inotify records into DirectoryEvent callbacks for whole trees or single directories. One
 * InotifyCore owns the inotify descriptor and the GLib source that polls it; every watch call
 * registers a tree there and yields a handle whose destruction removes that tree. The core keeps
 * two maps in step, from each tree to its watch descriptors and from each descriptor back to the
 * trees using it. When the descriptor is readable it is drained first, which updates the watches
 * and collects events, and only then are listeners called. Directory listings for new trees and
 * for overflow rescans run on a worker before their watches are added.
 */
#include "platform/directory_watch.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/async/worker_pool.h"

namespace vessa {

namespace {

namespace fs = std::filesystem;

// IN_ONLYDIR makes the kernel refuse anything that is not a directory, and IN_EXCL_UNLINK silences
// files that are already unlinked but still held open.
constexpr std::uint32_t kDirectoryMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// The size test keeps the filesystem root intact: "/a//" becomes "/a", while "/" stays "/".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Looks at the entry itself, so a link to a directory gives false, as does an entry whose status
// cannot be read.
bool isRealDirectory(const fs::directory_entry& entry) {
  std::error_code error;
  return fs::is_directory(entry.symlink_status(error));
}

// Links are not followed, so a link back up the tree cannot loop; a folder
// that cannot be read is passed over rather than failing the whole tree.
std::vector<std::string> directoriesBelow(const std::string& root) {
  std::vector<std::string> found;
  std::error_code error;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
  // An error other than denied permission ends the walk, and what was found so far is still
  // returned. The root itself is not in the list; addTree has already watched it.
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (isRealDirectory(*it)) found.push_back(it->path().string());
  }
  return found;
}

// Must be owned by a shared_ptr: onReadable takes a strong reference from it and rescans hold a
// weak one.
class InotifyCore : public std::enable_shared_from_this<InotifyCore> {
 public:
  InotifyCore() = default;
  InotifyCore(const InotifyCore&) = delete;
  InotifyCore& operator=(const InotifyCore&) = delete;
  ~InotifyCore() {
    // The source goes before the descriptor is closed, so the loop neither polls a closed
    // descriptor nor calls back with a dangling pointer.
    if (source_ != 0) g_source_remove(source_);
    if (fd_ >= 0) ::close(fd_);
  }

  // Registers a tree with only its root watched. The root may be a link, which is followed here,
  // unlike folders below it. Nothing is recorded until the kernel has accepted the watch, so a
  // throw leaves no half-made tree.
  std::uint64_t addTree(const std::string& root, DirectoryWatcher::OnEvent onEvent, bool shallow = false) {
    open();
    const int wd = ::inotify_add_watch(fd_, root.c_str(), kDirectoryMask);
    if (wd < 0) throw PlatformError("directory_watch_failed", std::strerror(errno), root);
    const auto id = nextTree_++;
    auto& tree = trees_[id];
    tree.root = root;
    tree.rootWd = wd;
    tree.shallow = shallow;
    tree.onEvent = std::move(onEvent);
    tree.directories[wd] = root;
    subscribers_[wd].insert(id);
    return id;
  }

  void addDirectories(std::uint64_t id, const std::vector<std::string>& directories) {
    auto tree = trees_.find(id);
    // The tree may have been removed while its folders were being listed. Ids are not reused, so a
    // late list cannot reach another tree.
    if (tree == trees_.end()) return;
    for (const auto& directory : directories) watchDirectory(id, tree->second, directory);
  }

  void removeTree(std::uint64_t id) {
    auto tree = trees_.find(id);
    if (tree == trees_.end()) return;
    dropAll(id, tree->second);
    trees_.erase(tree);
  }

 private:
  struct Tree {
    std::string root;
    int rootWd = -1;
    // Only the root itself: folders made in it are reported, not watched.
    bool shallow = false;
    DirectoryWatcher::OnEvent onEvent;
    std::unordered_map<int, std::string> directories;
  };
  using Deliveries = std::vector<std::pair<std::uint64_t, DirectoryEvent>>;

  void open() {
    // The descriptor is opened by the first addTree, so a failure surfaces there rather than when
    // the watcher is created.
    if (fd_ >= 0) return;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) throw PlatformError("directory_watch_failed", std::strerror(errno), "inotify_init1");
    source_ = g_unix_fd_add(fd_, G_IO_IN, &InotifyCore::onReadable, this);
  }

  // The same directory in two trees is one kernel watch; it goes when the
  // last tree lets go of it.
  bool watchDirectory(std::uint64_t id, Tree& tree, const std::string& path) {
    // IN_DONT_FOLLOW together with IN_ONLYDIR refuses a folder that was replaced by a link after
    // it was listed.
    const int wd = ::inotify_add_watch(fd_, path.c_str(), kDirectoryMask | IN_DONT_FOLLOW);
    if (wd < 0) {
      // ENOSPC means the user's limit on watches is reached; it is logged once per core, since
      // every further folder would fail alike. Other failures, such as a folder deleted since the
      // listing, just return false.
      if (errno == ENOSPC && !warnedAboutLimit_) {
        warnedAboutLimit_ = true;
        logFailure("directory_watch", "watch limit reached, folders below go unwatched", path);
      }
      return false;
    }
    // For a directory already watched the kernel returns the same descriptor, so adding it again
    // only refreshes its path. Rescans rely on this.
    tree.directories[wd] = path;
    subscribers_[wd].insert(id);
    return true;
  }

  void dropDirectory(std::uint64_t id, Tree& tree, int wd) {
    tree.directories.erase(wd);
    auto subscribers = subscribers_.find(wd);
    if (subscribers == subscribers_.end()) return;
    subscribers->second.erase(id);
    // With trees 1 and 2 subscribed, dropping 1 leaves {2} and the kernel watch stays; dropping 2
    // as well removes it. The IN_IGNORED that follows finds no subscribers in handle and is
    // skipped.
    if (!subscribers->second.empty()) return;
    ::inotify_rm_watch(fd_, wd);
    subscribers_.erase(subscribers);
  }

  void dropAll(std::uint64_t id, Tree& tree) {
    // The descriptors are copied out first because dropDirectory erases from the map being walked.
    std::vector<int> watches;
    for (const auto& [wd, path] : tree.directories) watches.push_back(wd);
    for (int wd : watches) dropDirectory(id, tree, wd);
  }

  // A folder moved away keeps its kernel watches; left alone they would
  // report changes under a path that no longer exists.
  void dropSubtree(std::uint64_t id, Tree& tree, const std::string& path) {
    // The slash keeps siblings apart: for "/a/b", "/a/b/c" matches but "/a/bc" does not.
    const std::string prefix = path + "/";
    std::vector<int> watches;
    for (const auto& [wd, directory] : tree.directories) {
      if (directory == path || directory.starts_with(prefix)) watches.push_back(wd);
    }
    for (int wd : watches) dropDirectory(id, tree, wd);
  }

  // Watch first, then look inside: whatever lands in the folder before its
  // watch existed is found by the look and reported as a change.
  void addSubtree(std::uint64_t id, Tree& tree, const std::string& top, Deliveries& deliveries) {
    std::vector<std::string> pending{top};
    while (!pending.empty()) {
      const auto directory = std::move(pending.back());
      pending.pop_back();
      // A folder that cannot be watched, perhaps because it is already gone, is not looked into
      // either.
      if (!watchDirectory(id, tree, directory)) continue;
      std::error_code error;
      for (fs::directory_iterator it(directory, fs::directory_options::skip_permission_denied, error), end;
           !error && it != end; it.increment(error)) {
        const auto path = it->path().string();
        // Links are reported like other entries but not entered. An entry made between the watch
        // and the look can be reported twice, here and by its own event.
        if (isRealDirectory(*it)) pending.push_back(path);
        deliveries.emplace_back(id, DirectoryEvent{.path = path});
      }
    }
  }

  void rescanAfterOverflow(std::uint64_t id) {
    auto tree = trees_.find(id);
    // A folder watched alone (a home awaited for an agent's folder) must not
    // become a watch of everything below it.
    if (tree == trees_.end() || tree->second.shallow) return;
    // The weak pointer lets the core go while a rescan is still waiting for its worker.
    spawn(rescan(weak_from_this(), id, tree->second.root), "directory watch rescan");
  }

  static Task<void> rescan(std::weak_ptr<InotifyCore> weak, std::uint64_t id, std::string root) {
    auto list = [root] { return directoriesBelow(root); };
    auto directories = co_await WorkerPool::shared().run(std::move(list));
    if (auto self = weak.lock()) self->addDirectories(id, directories);
  }

  // Updates the bookkeeping for one record and appends to `deliveries`; it calls no listener, so
  // the maps cannot change through one midway.
  void handle(const inotify_event& event, Deliveries& deliveries) {
    // An overflow record belongs to no watch, so it is handled before the descriptor lookup. Every
    // tree is told to look again, and deep trees also get watches for folders whose creation was
    // lost.
    if (event.mask & IN_Q_OVERFLOW) {
      for (const auto& [id, tree] : trees_) deliveries.emplace_back(id, DirectoryEvent{.path = tree.root, .removal = true});
      std::vector<std::uint64_t> ids;
      for (const auto& [id, tree] : trees_) ids.push_back(id);
      for (auto id : ids) rescanAfterOverflow(id);
      return;
    }
    auto subscribers = subscribers_.find(event.wd);
    if (subscribers == subscribers_.end()) return;
    // A copy, because dropAll, dropSubtree and addSubtree change subscribers_ inside the loop.
    const auto ids = subscribers->second;
    for (auto id : ids) {
      auto found = trees_.find(id);
      if (found == trees_.end()) continue;
      auto& tree = found->second;
      auto directory = tree.directories.find(event.wd);
      if (directory == tree.directories.end()) continue;
      // The kernel has already removed this watch, so only the records are erased, without
      // inotify_rm_watch. The subscriber entry goes after the loop, once every tree has been
      // served.
      if (event.mask & IN_IGNORED) {
        tree.directories.erase(directory);
        continue;
      }
      if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // Below the root, the parent's own event already told.
        if (event.wd != tree.rootWd) continue;
        deliveries.emplace_back(id, DirectoryEvent{.path = tree.root, .removal = true});
        // The tree stays registered without watches until its handle goes. This also invalidates
        // `directory`, so nothing may use it afterwards.
        dropAll(id, tree);
        continue;
      }
      // A record about an entry carries its name: "x" in "/a" gives "/a/x". Without a name it
      // concerns the directory itself. The string is a copy, so it survives changes to the map
      // below.
      const std::string path =
          event.len > 0 && event.name[0] != '\0' ? directory->second + "/" + event.name : directory->second;
      const bool isDirectory = (event.mask & IN_ISDIR) != 0;
      if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
        // Only a move needs this; for a deleted folder the kernel ends the watch itself and sends
        // IN_IGNORED.
        if (isDirectory && (event.mask & IN_MOVED_FROM)) dropSubtree(id, tree, path);
        deliveries.emplace_back(id, DirectoryEvent{.path = path, .removal = true});
        continue;
      }
      deliveries.emplace_back(id, DirectoryEvent{.path = path});
      if (isDirectory && !tree.shallow && (event.mask & (IN_CREATE | IN_MOVED_TO))) {
        addSubtree(id, tree, path, deliveries);
      }
    }
    if (event.mask & IN_IGNORED) subscribers_.erase(event.wd);
  }

  static gboolean onReadable(int, GIOCondition, gpointer data) {
    // A listener may release the last handle and with it the core; this reference keeps the object
    // alive until the reading is done.
    auto self = static_cast<InotifyCore*>(data)->shared_from_this();
    self->readAvailable();
    return G_SOURCE_CONTINUE;
  }

  void readAvailable() {
    // Records are read in place through a cast, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[16384];
    Deliveries deliveries;
    while (true) {
      const auto count = ::read(fd_, buffer, sizeof buffer);
      // The descriptor is non-blocking: once the queue is empty, read fails and the loop ends.
      if (count <= 0) break;
      for (ssize_t at = 0; at < count;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        handle(*event, deliveries);
        // Records vary in length: a 16-byte header with a `len` of 16 puts the next record 32
        // bytes on.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    // A listener may stop its own or another tree; each event looks its tree up again.
    static const TaskContext root;
    for (auto& [id, event] : deliveries) {
      auto tree = trees_.find(id);
      if (tree == trees_.end() || !tree->second.onEvent) continue;
      // The callback is copied because the listener may remove its own tree, destroying the stored
      // function while it runs.
      UniqueFunction<void()> deliver = [onEvent = tree->second.onEvent, event = std::move(event)] { onEvent(event); };
      EventLoop::current().runMacrotask(deliver, root);
    }
  }

  int fd_ = -1;
  guint source_ = 0;
  std::uint64_t nextTree_ = 1;
  std::map<std::uint64_t, Tree> trees_;
  // The reverse of Tree::directories; both must change together, or a kernel watch leaks or is
  // removed too early.
  std::unordered_map<int, std::set<std::uint64_t>> subscribers_;
  bool warnedAboutLimit_ = false;
};

// Shares ownership of the core, so a watch keeps working after the DirectoryWatcher that made it
// is gone.
class InotifyTreeWatch final : public DirectoryWatch {
 public:
  InotifyTreeWatch(std::shared_ptr<InotifyCore> core, std::uint64_t id) : core_(std::move(core)), id_(id) {}
  ~InotifyTreeWatch() override { core_->removeTree(id_); }
  InotifyTreeWatch(const InotifyTreeWatch&) = delete;
  InotifyTreeWatch& operator=(const InotifyTreeWatch&) = delete;

 private:
  std::shared_ptr<InotifyCore> core_;
  std::uint64_t id_;
};

class InotifyDirectoryWatcher final : public DirectoryWatcher {
 public:
  Task<std::shared_ptr<DirectoryWatch>> watchTree(fs::path directory, OnEvent onEvent) override {
    // Held in the coroutine frame, since the watcher may be destroyed while the listing is
    // awaited.
    auto core = core_;
    const auto root = withoutTrailingSlash(directory.string());
    const auto id = core->addTree(root, std::move(onEvent));
    // Made before the await, so that if the listing fails or the task is dropped, the handle's
    // destructor removes the tree.
    std::shared_ptr<DirectoryWatch> watch = std::make_shared<InotifyTreeWatch>(core, id);
    // A folder made while the list is read is also seen through its parent's watch.
    auto list = [root] { return directoriesBelow(root); };
    auto directories = co_await WorkerPool::shared().run(std::move(list));
    core->addDirectories(id, directories);
    co_return watch;
  }

  Task<std::shared_ptr<DirectoryWatch>> watchDirectory(fs::path directory, OnEvent onEvent) override {
    auto core = core_;
    const auto id = core->addTree(withoutTrailingSlash(directory.string()), std::move(onEvent), true);
    co_return std::make_shared<InotifyTreeWatch>(core, id);
  }

 private:
  std::shared_ptr<InotifyCore> core_ = std::make_shared<InotifyCore>();
};

}  // namespace

std::unique_ptr<DirectoryWatcher> createInotifyDirectoryWatcher() { return std::make_unique<InotifyDirectoryWatcher>(); }

}  // namespace vessa
