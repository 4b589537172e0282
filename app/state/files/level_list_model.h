#pragma once

// What the folder list shows of one host folder, from the cached listing's
// state as its provider hands it: the last listing stays on screen while a
// new one loads or fails, the rows are sorted by the device's preference,
// and older entries load on request. Main loop only; the view feeds it and
// draws what `view` answers.

#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/async_value.h"
#include "domain/files/project_directory.h"
#include "state/virtual_display/mac_apps.h"

namespace vessa {

class AppLocalizations;

// The stored value of `project_file_sort_mode` that sorts by name; any other
// (none included) sorts by freshness.
inline constexpr std::string_view kSortModeAToZ = "a_to_z";

enum class LevelListBody {
  // Nothing shown yet and nothing failed.
  spinner,
  // Nothing shown yet, and the listing failed.
  error,
  // "Empty folder", with the refresh-failed row below it when the listing
  // holds an error.
  empty,
  list,
};

enum class LevelListRowKind { entry, loadMore, refreshFailed };

// One state of the list. Items run from the bottom of the screen up: the
// entries in sort order, then the load-more row, then the refresh-failed
// row, so the two extra rows sit at the top.
struct LevelListView {
  LevelListBody body = LevelListBody::spinner;
  std::vector<ProjectFileEntry> entries;
  bool loadMore = false;
  // The load-more row shows the spinner and takes no taps.
  bool loadingMore = false;
  bool refreshFailed = false;
  // What failed, for the error body.
  std::exception_ptr error;

  int itemCount() const;
  LevelListRowKind kindAt(int index) const;
};

enum class LoadMoreTap {
  // A fetch is running.
  none,
  // The shown listing is the current one: ask for twice as many.
  grow,
  // A grown limit has not delivered: fetch it again instead of doubling.
  revalidate,
};

class LevelListModel {
 public:
  struct Options {
    // Application bundles open on the host and carry their own icons.
    bool appBundles = false;
    bool directoriesOnly = false;
  };

  LevelListModel(ProjectDirectoryLimitScope scope, Options options);

  const ProjectDirectoryLimitScope& scope() const { return scope_; }
  const Options& options() const { return options_; }
  // Another folder, host or hidden flag: forgets the last listing, its
  // limit and the scroll; another host also forgets the icons asked for.
  // False when the scope is the same.
  bool setScope(ProjectDirectoryLimitScope scope);

  // The provider's state for the scope at `limit`, each time it changes.
  void observe(const AsyncValue<ProjectDirectoryListing>& state, std::int64_t limit);
  const AsyncValue<ProjectDirectoryListing>& state() const { return state_; }
  std::int64_t limit() const { return limit_; }
  // The key the state belongs to.
  ProjectDirectoryKey key() const;
  // The listing on screen: the provider's value, else the last one.
  const ProjectDirectoryListing* shownListing() const;
  std::int64_t lastLimit() const { return lastLimit_; }

  LevelListView view(const std::optional<std::string>& sortMode) const;

  LoadMoreTap loadMoreTap() const;
  // The load-more row came into view: after the user scrolled, and with the
  // shown listing current, it loads the older part by itself.
  bool growsWhenBuilt() const;
  // A scroll away from the bottom (an offset above 0) marks the user's own.
  void scrolled(double offset);
  bool userScrolled() const { return userScrolled_; }

  // Bundles among `sorted` with no icon in `known` and not asked for yet;
  // each is marked asked, so it is answered once.
  std::vector<std::string> takeMissingIcons(const std::vector<ProjectFileEntry>& sorted, const MacAppIcons& known);
  // False when the bundle is already being opened.
  bool beginOpening(const std::string& path);
  void endOpening(const std::string& path);
  bool isOpening(const std::string& path) const { return opening_.contains(path); }

 private:
  ProjectDirectoryLimitScope scope_;
  Options options_;
  AsyncValue<ProjectDirectoryListing> state_ = AsyncValue<ProjectDirectoryListing>::loading();
  std::int64_t limit_ = kDefaultProjectDirectoryLimit;
  std::shared_ptr<const ProjectDirectoryListing> lastListing_;
  std::int64_t lastLimit_ = 0;
  bool userScrolled_ = false;
  std::set<std::string> opening_;
  std::set<std::string> iconsAsked_;
};

// The error row's words: the folder refused reading or entering, else the
// general "Couldn't load folder" for anything else (the host away, a
// malformed answer, the link).
std::string levelListErrorText(const AppLocalizations& texts, const std::exception_ptr& error);

}  // namespace vessa
