/*
 * Turns successive states of a folder listing into the rows to draw. observe stores each state and
 * remembers the last listing that arrived with the limit it came for; view falls back on that
 * listing while a newer state has no value. Comparing the remembered limit with the current one
 * also decides what the load-more row does. After setScope nothing is shown until observe brings a
 * listing.
 */
#include "state/files/level_list_model.h"

#include <algorithm>

#include "l10n/gen/app_localizations.h"
#include "state/files/file_row_look.h"

namespace vessa {

int LevelListView::itemCount() const {
  return static_cast<int>(entries.size()) + (loadMore ? 1 : 0) + (refreshFailed ? 1 : 0);
}

// With three entries and both extra rows, 0 to 2 are entries, 3 is load-more and 4 is
// refresh-failed. The index must be below itemCount; it is not checked.
LevelListRowKind LevelListView::kindAt(int index) const {
  if (index < static_cast<int>(entries.size())) return LevelListRowKind::entry;
  if (loadMore && index == static_cast<int>(entries.size())) return LevelListRowKind::loadMore;
  return LevelListRowKind::refreshFailed;
}

LevelListModel::LevelListModel(ProjectDirectoryLimitScope scope, Options options)
    : scope_(std::move(scope)), options_(options) {}

bool LevelListModel::setScope(ProjectDirectoryLimitScope scope) {
  if (scope == scope_) return false;
  // Has to run before scope_ is replaced, or the hosts would always compare equal.
  if (scope.hostId != scope_.hostId) iconsAsked_.clear();
  scope_ = std::move(scope);
  lastListing_.reset();
  lastLimit_ = 0;
  userScrolled_ = false;
  state_ = AsyncValue<ProjectDirectoryListing>::loading();
  return true;
}

void LevelListModel::observe(const AsyncValue<ProjectDirectoryListing>& state, std::int64_t limit) {
  state_ = state;
  limit_ = limit;
  // A state without a value leaves the last pair alone: after raising the limit from 100 to 200,
  // limit_ is 200 and lastLimit_ stays 100 until a value arrives.
  if (state.hasValue()) {
    lastListing_ = state.sharedValue();
    lastLimit_ = limit;
  }
}

ProjectDirectoryKey LevelListModel::key() const {
  return ProjectDirectoryKey{scope_.hostId, limit_, scope_.path, scope_.showHidden};
}

const ProjectDirectoryListing* LevelListModel::shownListing() const {
  // The pointer leads into state_ or lastListing_, so do not hold it across observe or setScope.
  if (const auto* value = state_.valueOrNull()) return value;
  return lastListing_.get();
}

LevelListView LevelListModel::view(const std::optional<std::string>& sortMode) const {
  LevelListView view;
  const auto* listing = shownListing();
  if (listing == nullptr) {
    view.body = state_.hasError() ? LevelListBody::error : LevelListBody::spinner;
    view.error = state_.error();
    return view;
  }
  view.entries.reserve(listing->entries.size());
  for (const auto& entry : listing->entries) {
    if (!options_.directoriesOnly || entry.kind == ProjectFileKind::dir) view.entries.push_back(entry);
  }
  const auto compare = sortMode == kSortModeAToZ ? compareProjectFileEntriesByName : compareProjectFileEntriesByFreshness;
  // Stable, so entries that compare equal keep the listing's order.
  std::stable_sort(view.entries.begin(), view.entries.end(),
                   [compare](const ProjectFileEntry& a, const ProjectFileEntry& b) { return compare(a, b) < 0; });
  // Set before the empty check, so an empty folder can still show its refresh-failed row.
  view.refreshFailed = state_.hasError();
  view.error = state_.error();
  if (view.entries.empty()) {
    view.body = LevelListBody::empty;
    return view;
  }
  view.body = LevelListBody::list;
  view.loadMore = listing->hasMore;
  view.loadingMore = view.loadMore && state_.isLoading();
  return view;
}

LoadMoreTap LevelListModel::loadMoreTap() const {
  if (state_.isLoading()) return LoadMoreTap::none;
  return limit_ == lastLimit_ ? LoadMoreTap::grow : LoadMoreTap::revalidate;
}

bool LevelListModel::growsWhenBuilt() const {
  // Requiring a scroll keeps a short list, whose load-more row is visible at once, from growing
  // unasked.
  return !state_.isLoading() && userScrolled_ && limit_ == lastLimit_;
}

void LevelListModel::scrolled(double offset) {
  if (offset > 0) userScrolled_ = true;
}

std::vector<std::string> LevelListModel::takeMissingIcons(const std::vector<ProjectFileEntry>& sorted,
                                                          const MacAppIcons& known) {
  std::vector<std::string> missing;
  if (!options_.appBundles) return missing;
  for (const auto& entry : sorted) {
    if (!isMacAppBundle(entry) || known.contains(entry.path)) continue;
    if (iconsAsked_.insert(entry.path).second) missing.push_back(entry.path);
  }
  return missing;
}

// Each call that returns true needs a matching endOpening; setScope does not clear these paths.
bool LevelListModel::beginOpening(const std::string& path) { return opening_.insert(path).second; }

void LevelListModel::endOpening(const std::string& path) { opening_.erase(path); }

std::string levelListErrorText(const AppLocalizations& texts, const std::exception_ptr& error) {
  if (const auto* refused = errorAs<ProjectDirectoryException>(error)) {
    switch (refused->errorKind()) {
      case ProjectDirectoryErrorKind::denied: return std::string(texts.filesPermissionDeniedCheckFolder2());
      case ProjectDirectoryErrorKind::cd: return std::string(texts.filesFolderNotFoundGo());
      case ProjectDirectoryErrorKind::malformed: break;
    }
  }
  return std::string(texts.filesCouldnTLoadFolder());
}

}  // namespace vessa
