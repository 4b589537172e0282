#pragma once

// What views know of a macOS host's applications, per host: the installed
// applications with their load state, the Dock, and the normalised icons.
// Icons are fetched once per refresh, only when the host's icon file
// changed, in batches, most relevant first, and never twice at a time.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/providers/providers.h"
#include "domain/virtual_display/mac_app_catalogue.h"
#include "domain/virtual_display/mac_app_icons.h"

namespace vessa {

// Each icon normalised on a worker that gets and gives back only the maps;
// icons larger than the host ever sends are dropped, not shown.
Task<MacAppIconMap> normalizeMacAppIconsOnWorker(MacAppIconMap icons);

class MacAppsNotifier : public AsyncNotifier<std::vector<MacAppInfo>>,
                        public std::enable_shared_from_this<MacAppsNotifier> {
 public:
  explicit MacAppsNotifier(std::string hostId) : hostId_(std::move(hostId)) {}
  Task<std::vector<MacAppInfo>> build() override;

  // Loading state, then the list or the error.
  Task<void> refresh();
  // No loading state and no error; the state changes only for a different
  // list. A call while one runs returns at once.
  Task<void> refreshQuietly();
  // MacAppsException on failure, "Host not connected" without a link.
  Task<void> open(std::string bundlePath);
  // From the loaded list when it knows it, else from the host; never fails.
  Task<std::optional<std::string>> bundleIdForPath(std::string bundlePath);
  // Each path at most once while a request for it runs; never fails.
  Task<void> fetchIconsForPaths(std::vector<std::string> paths);

 private:
  Task<std::vector<MacAppInfo>> load();

  std::string hostId_;
  bool refreshing_ = false;
  // Paths asked for through fetchIconsForPaths and not yet done.
  std::set<std::string> requested_;
};
// Disposed when no view watches it and no operation runs.
extern const ProviderFamily<AsyncNotifierProvider<MacAppsNotifier>, std::string> macAppsProvider;

// Bundle path to normalised PNG bytes.
using MacAppIcons = MacAppIconMap;

// The icons of one host and which of them are fetched, being fetched, and
// at what host modification time they were taken.
class MacAppIconsNotifier : public Notifier<MacAppIconMap>, public std::enable_shared_from_this<MacAppIconsNotifier> {
 public:
  explicit MacAppIconsNotifier(std::string hostId) : hostId_(std::move(hostId)) {}
  MacAppIconMap build() override;

  // Completes once the disk cache is merged; loads it once per notifier.
  Future<void> ensureHydrated();
  // The paths this caller must fetch, in order, now marked in progress.
  std::vector<std::string> claimUnfetched(const std::vector<std::string>& paths);
  // Completes after the icons with a known time are on disk.
  Task<void> completeBatch(std::vector<std::string> batch, MacAppIconMap icons, MacAppIconTimes times);
  void releaseBatch(const std::vector<std::string>& paths);
  // Every path is considered again.
  void beginRefresh();
  // Cached icons' host times, for the stale check.
  const MacAppIconTimes& knownTimes() const { return knownTimes_; }
  bool mounted() const;

 private:
  static Task<void> hydrate(std::shared_ptr<MacAppIconsNotifier> self);

  std::string hostId_;
  std::filesystem::path applicationSupport_;
  std::set<std::string> fetched_;
  std::set<std::string> inProgress_;
  MacAppIconTimes knownTimes_;
  std::optional<Future<void>> hydration_;
};
extern const ProviderFamily<NotifierProvider<MacAppIconsNotifier>, std::string> macAppIconsProvider;

class MacDockNotifier : public Notifier<std::vector<MacDockItem>> {
 public:
  explicit MacDockNotifier(std::string hostId) : hostId_(std::move(hostId)) {}
  std::vector<MacDockItem> build() override { return {}; }
  // Ignored for a list equal to the current one.
  void set(std::vector<MacDockItem> items);

 private:
  std::string hostId_;
};
extern const ProviderFamily<NotifierProvider<MacDockNotifier>, std::string> macDockProvider;

}  // namespace vessa
