/*
 * Lists a Mac host's applications and Dock and fetches their icons, with a separate notifier per
 * host for each of the three. load() is shared by the first build and both refreshes: it waits for
 * a link, reads the apps and the Dock, publishes the Dock and spawns the icon fetch, so the list
 * does not wait for icons. The icon notifier first merges its disk cache, then hands out claims on
 * paths, and takes back each batch as completed or released. The app list disposes itself, so its
 * operations hold it open while they wait.
 */
#include "state/virtual_display/mac_apps.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "core/async/worker_pool.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "data/virtual_display/mac_app_icon_cache.h"
#include "domain/virtual_display/app_search_index.h"
#include "platform/path_provider.h"
#include "services/connection/host_connection.h"
#include "services/connection/reconnect_policy.h"
#include "services/ssh/ssh_handle.h"
#include "services/virtual_display/mac_apps_service.h"
#include "state/app_core/core_providers.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_not_connected_error.h"

namespace vessa {

namespace {

constexpr Duration kLoadHandleLimit = seconds(15);
constexpr Duration kIconHandleLimit = seconds(15);
constexpr std::size_t kIconBatchSize = 12;

// Holds the provider open for one operation, however it ends.
class HeldOpen {
 public:
  explicit HeldOpen(KeepAliveLink link) : link_(std::move(link)) {}
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  // As a local of a coroutine this runs on a return, on a throw and when a suspended coroutine is
  // destroyed.
  ~HeldOpen() { link_.close(); }

 private:
  KeepAliveLink link_;
};

// The host's ready handle within `limit`; none when it has no connection
// or stays down.
Task<std::shared_ptr<SshHandle>> readyHandleOf(std::shared_ptr<ConnectionManager> manager, std::string hostId,
                                               Duration limit) {
  auto connection = co_await manager->get(hostId);
  if (!connection) co_return nullptr;
  co_return co_await connection->readyHandle(limit);
}

// The icon cache's file work, one job at a time so index updates of a host
// never interleave.
SerialWorker& iconCacheWorker() {
  // One worker serves all hosts, so cache reads and writes of different hosts queue behind each
  // other too.
  static SerialWorker worker;
  return worker;
}


// The paths' icons that changed on the host, fetched in batches of 12 in
// order. A failed batch gives back its paths and the later ones unfetched.
Task<void> fetchChangedIcons(std::shared_ptr<MacAppIconsNotifier> icons, std::shared_ptr<SshHandle> handle,
                             std::vector<std::string> paths) {
  // The comparison below needs the disk's times and icons; before hydration ends, cached icons
  // would look missing and be fetched again.
  co_await icons->ensureHydrated();
  MacAppIconTimes hostTimes;
  std::vector<std::string> stale;
  bool timesKnown = false;
  try {
    hostTimes = co_await MacAppsService::statIcons(handle, paths);
    timesKnown = true;
  } catch (const AppError& error) {
    logFailure("mac apps", "checking icon times", error.what());
  }
  if (!timesKnown) {
    // Nothing to compare with: every icon is fetched and none is stored.
    stale = paths;
  } else {
    try {
      stale = staleMacAppIconPaths(paths, hostTimes, icons->knownTimes(), icons->state());
    } catch (const std::exception& error) {
      logFailure("mac apps", "comparing icon times", error.what());
      // Unlike the case above, the host's times are known here, so the icons fetched can still be
      // stored.
      stale = paths;
    }
  }
  // Claiming drops paths that an overlapping run is fetching or that were completed since the last
  // beginRefresh().
  const std::vector<std::string> claimed = icons->claimUnfetched(stale);
  // 30 claimed paths go out as batches of 12, 12 and 6, starting at 0, 12 and 24; the min() keeps
  // the last end at 30.
  for (std::size_t start = 0; start < claimed.size(); start += kIconBatchSize) {
    const auto end = claimed.begin() + static_cast<std::ptrdiff_t>(std::min(claimed.size(), start + kIconBatchSize));
    std::vector<std::string> batch(claimed.begin() + static_cast<std::ptrdiff_t>(start), end);
    bool failed = false;
    try {
      auto fetched = co_await MacAppsService::fetchIcons(handle, batch);
      auto normalized = co_await normalizeMacAppIconsOnWorker(std::move(fetched));
      co_await icons->completeBatch(batch, std::move(normalized), hostTimes);
    } catch (const std::exception& error) {
      logFailure("mac apps", "fetching icons", error.what());
      failed = true;
    }
    if (failed) {
      // Release starts at the failed batch itself. If the second batch of 30 paths fails, paths 12
      // to 29 can be claimed again, while 0 to 11 stay marked as fetched.
      icons->releaseBatch(std::vector<std::string>(claimed.begin() + static_cast<std::ptrdiff_t>(start), claimed.end()));
      co_return;
    }
  }
}

// The Dock in its order, then the most recently used applications first;
// each path once.
std::vector<std::string> catalogueIconOrder(const std::vector<MacDockItem>& dock, const std::vector<MacAppInfo>& apps) {
  std::vector<std::string> order;
  std::set<std::string> seen;
  for (const auto& item : dock) {
    if (seen.insert(item.path).second) order.push_back(item.path);
  }
  // The list is walked backwards because its sort puts the latest used last. Dock [A, B] with apps
  // [C, A, D] gives A, B, D, C.
  for (auto app = apps.rbegin(); app != apps.rend(); ++app) {
    if (seen.insert(app->path).second) order.push_back(app->path);
  }
  return order;
}

std::shared_ptr<MacAppIconsNotifier> iconsOf(ProviderContainer& container, const std::string& hostId) {
  return container.read(macAppIconsProvider(hostId).notifier());
}

}  // namespace

Task<MacAppIconMap> normalizeMacAppIconsOnWorker(MacAppIconMap icons) {
  auto job = [icons = std::move(icons)]() mutable {
    MacAppIconMap normalized;
    for (auto& [path, bytes] : icons) {
      // Bytes that cannot be normalized are left out of the result. completeBatch() still marks
      // their path as fetched, so it is not tried again before the next beginRefresh().
      if (auto image = normalizeMacAppIcon(bytes)) normalized.emplace(path, std::move(*image));
    }
    return normalized;
  };
  co_return co_await WorkerPool::shared().run(std::move(job));
}

// --- applications ----------------------------------------------------------------------------

namespace {

// Once per process, while the first catalogue is read from its host: the
// sheet's search index then never compiles the converter on the main loop.
Task<void> preparePinyinOnWorker() {
  co_await WorkerPool::shared().run([] {
    preparePinyinSpelling();
    return true;
  });
}

}  // namespace

Task<std::vector<MacAppInfo>> MacAppsNotifier::build() {
  // The static's initializer runs on the first build for whichever host comes first, and later
  // builds skip it. The work is spawned, so the listing does not wait for it.
  static const bool prepared = [] {
    spawn(preparePinyinOnWorker(), "prepare the app search");
    return true;
  }();
  (void)prepared;
  HeldOpen open(ref().keepAlive());
  co_return co_await load();
}

// Throws when the host has no ready link or a listing fails. build() lets that become the
// provider's error, refresh() publishes it, and refreshQuietly() just logs it.
Task<std::vector<MacAppInfo>> MacAppsNotifier::load() {
  ProviderContainer& container = ref().container();
  auto icons = iconsOf(container, hostId_);
  auto manager = container.read(connectionManagerProvider);
  auto handle = co_await readyHandleOf(std::move(manager), hostId_, kLoadHandleLimit);
  if (!handle) throw MacAppsException(hostNotConnectedText());
  auto listed = co_await MacAppsService::listApps(handle);
  auto apps = sortMacAppsByLastUsed(dedupeMacAppsByBundleId(listed));
  auto dock = co_await MacAppsService::listDock(handle);
  // The waits above may outlast the providers. With the icons notifier gone, the container is not
  // touched again and the caller still gets its list.
  if (!icons->mounted()) co_return apps;
  container.read(macDockProvider(hostId_).notifier())->set(dock);
  spawn(fetchChangedIcons(std::move(icons), std::move(handle), catalogueIconOrder(dock, apps)), "fetch mac app icons");
  co_return apps;
}

Task<void> MacAppsNotifier::refresh() {
  if (!ref().mounted()) co_return;
  // Keeps the notifier alive across the waits, even if its provider lets go of it meanwhile.
  auto self = shared_from_this();
  HeldOpen open(ref().keepAlive());
  const Ref current = ref();
  // Forgets which icons were fetched; otherwise claimUnfetched() would refuse them and icons
  // changed on the host would keep their old picture.
  iconsOf(current.container(), hostId_)->beginRefresh();
  // The previous list travels with the loading state, so views can go on showing it.
  setState(AsyncValue<std::vector<MacAppInfo>>::loading().withPrevious(state()));
  std::vector<MacAppInfo> apps;
  std::exception_ptr failure;
  try {
    apps = co_await load();
  } catch (...) {
    failure = std::current_exception();
  }
  // Checked before either outcome is published: a late list and a late error are both dropped once
  // the provider is gone.
  if (!current.mounted()) co_return;
  if (failure) {
    setState(AsyncValue<std::vector<MacAppInfo>>::error(failure));
  } else {
    setData(std::move(apps));
  }
}

Task<void> MacAppsNotifier::refreshQuietly() {
  // The flag keeps quiet refreshes from overlapping; refresh() neither sets nor reads it.
  if (refreshing_ || !ref().mounted()) co_return;
  auto self = shared_from_this();
  refreshing_ = true;
  HeldOpen open(ref().keepAlive());
  const Ref current = ref();
  std::optional<std::vector<MacAppInfo>> apps;
  try {
    // beginRefresh() is not called on this path, so the load fetches just icons not completed
    // since the last full refresh.
    apps = co_await load();
  } catch (...) {
    // Whatever ends the load, the next quiet refresh may run.
    logFailure("mac apps", "refreshing " + hostId_ + " quietly", std::current_exception());
  }
  // Cleared before the early return below, which would otherwise leave quiet refreshes blocked for
  // good.
  refreshing_ = false;
  if (!apps || !current.mounted()) co_return;
  const auto* shown = state().valueOrNull();
  // An equal list is not published again, which spares its watchers an update. With no list on
  // show, the new one is published whatever it holds.
  if (shown == nullptr || *shown != *apps) setData(std::move(*apps));
}

// Throws to its caller, which reports the failure, and leaves the list alone;
// launchMacAppAndShow() reloads it afterwards.
Task<void> MacAppsNotifier::open(std::string bundlePath) {
  auto self = shared_from_this();
  HeldOpen open(ref().keepAlive());
  auto manager = ref().container().read(connectionManagerProvider);
  auto handle = co_await readyHandleOf(std::move(manager), hostId_, kReadyHandleTimeout);
  if (!handle) throw MacAppsException(hostNotConnectedText());
  co_await MacAppsService::openApp(std::move(handle), std::move(bundlePath));
}

Task<std::optional<std::string>> MacAppsNotifier::bundleIdForPath(std::string bundlePath) {
  if (!ref().mounted()) co_return std::nullopt;
  // The list already loaded answers first. The host is asked when the path is not in it or its
  // entry has no usable bundle id.
  if (const auto* apps = state().valueOrNull()) {
    const auto found = std::find_if(apps->begin(), apps->end(), [&](const MacAppInfo& app) { return app.path == bundlePath; });
    if (found != apps->end() && found->bundleId && !found->bundleId->empty()) co_return found->bundleId;
  }
  auto self = shared_from_this();
  HeldOpen open(ref().keepAlive());
  try {
    auto manager = ref().container().read(connectionManagerProvider);
    auto handle = co_await readyHandleOf(std::move(manager), hostId_, kReadyHandleTimeout);
    if (!handle) co_return std::nullopt;
    co_return co_await MacAppsService::bundleIdForPath(std::move(handle), std::move(bundlePath));
  } catch (const std::exception& error) {
    logFailure("mac apps", "reading a bundle id", error.what());
  }
  co_return std::nullopt;
}

Task<void> MacAppsNotifier::fetchIconsForPaths(std::vector<std::string> paths) {
  if (!ref().mounted()) co_return;
  std::vector<std::string> mine;
  for (auto& path : paths) {
    // requested_ holds the paths of calls still running, and it also removes repeats within one
    // call: "/a", "" and "/a" again leave a single "/a".
    if (path.empty() || requested_.contains(path)) continue;
    requested_.insert(path);
    mine.push_back(std::move(path));
  }
  if (mine.empty()) co_return;
  auto self = shared_from_this();
  HeldOpen open(ref().keepAlive());
  try {
    ProviderContainer& container = ref().container();
    auto icons = iconsOf(container, hostId_);
    auto manager = container.read(connectionManagerProvider);
    auto handle = co_await readyHandleOf(std::move(manager), hostId_, kIconHandleLimit);
    // `mine` is passed as a copy because the loop at the end still needs it to release the paths.
    if (handle) co_await fetchChangedIcons(std::move(icons), std::move(handle), mine);
  } catch (...) {
    // The paths are released however the fetch ends.
    logFailure("mac apps", "fetching icons", std::current_exception());
  }
  for (const auto& path : mine) requested_.erase(path);
}

const ProviderFamily<AsyncNotifierProvider<MacAppsNotifier>, std::string> macAppsProvider(
    "macApps", [](const std::string& hostId) { return std::make_shared<MacAppsNotifier>(hostId); },
    // A failed listing is the error state, with its Retry; built again only when asked.
    {.autoDispose = true, .retry = noRetryPolicy});

// --- icons -----------------------------------------------------------------------------------

MacAppIconMap MacAppIconsNotifier::build() {
  // Read before hydration starts, since the cache jobs take their directory from this field.
  applicationSupport_ = ref().read(pathProviderProvider)->applicationSupportDirectory();
  (void)ensureHydrated();
  // Icons start out empty; hydrate() merges the disk's into the state when its read ends.
  return {};
}

Future<void> MacAppIconsNotifier::ensureHydrated() {
  // The first call starts the read and later ones share its future, so the cache is loaded once
  // per notifier.
  if (!hydration_) hydration_ = hydrate(shared_from_this()).start();
  return *hydration_;
}

Task<void> MacAppIconsNotifier::hydrate(std::shared_ptr<MacAppIconsNotifier> self) {
  // The job copies the directory and host id because it runs on a worker and must not reach into
  // the notifier.
  auto job = [directory = self->applicationSupport_, hostId = self->hostId_] {
    return loadMacAppIconCache(directory, hostId);
  };
  auto loaded = co_await iconCacheWorker().run(std::move(job));
  if (!self->mounted()) co_return;
  // emplace() leaves existing entries alone: a time learned from a fetch during the read wins over
  // the disk's older one.
  for (const auto& [path, mtime] : loaded.mtimes) self->knownTimes_.emplace(path, mtime);
  // Icons fetched meanwhile are newer than the disk's.
  MacAppIconMap merged = std::move(loaded.icons);
  for (const auto& [path, bytes] : self->state()) merged.insert_or_assign(path, bytes);
  self->setState(std::move(merged));
}

std::vector<std::string> MacAppIconsNotifier::claimUnfetched(const std::vector<std::string>& paths) {
  std::vector<std::string> claimed;
  for (const auto& path : paths) {
    // The insert both tests and claims, so a path in progress or repeated in the list is skipped.
    // Fetched paths are tested first and so never enter inProgress_ here.
    if (fetched_.contains(path) || !inProgress_.insert(path).second) continue;
    claimed.push_back(path);
  }
  return claimed;
}

Task<void> MacAppIconsNotifier::completeBatch(std::vector<std::string> batch, MacAppIconMap icons,
                                              MacAppIconTimes times) {
  // The whole batch is marked, including paths that came back without an icon, so they are not
  // asked for again on each load.
  for (const auto& path : batch) {
    inProgress_.erase(path);
    fetched_.insert(path);
  }
  if (icons.empty()) co_return;
  std::map<std::string, MacAppIconToStore> toStore;
  MacAppIconMap next = state();
  for (auto& [path, bytes] : icons) {
    // An icon without a host time is shown but not stored: a later run would have no time to
    // compare it by.
    if (const auto time = times.find(path); time != times.end()) {
      knownTimes_[path] = time->second;
      toStore.emplace(path, MacAppIconToStore{.bytes = bytes, .mtime = time->second});
    }
    // Must come after the store entry is made, because it moves away the bytes that entry copies.
    next.insert_or_assign(path, std::move(bytes));
  }
  // Published before the disk write, so views do not wait for the file work.
  setState(std::move(next));
  if (toStore.empty()) co_return;
  auto job = [directory = applicationSupport_, hostId = hostId_, toStore = std::move(toStore)] {
    putMacAppIcons(directory, hostId, toStore);
    return true;
  };
  (void)co_await iconCacheWorker().run(std::move(job));
}

void MacAppIconsNotifier::releaseBatch(const std::vector<std::string>& paths) {
  // The paths are not added to fetched_, which is what lets a later run claim them.
  for (const auto& path : paths) inProgress_.erase(path);
}

// Claims in progress are kept, so a refresh during a running fetch does not request the same icons
// twice.
void MacAppIconsNotifier::beginRefresh() { fetched_.clear(); }

bool MacAppIconsNotifier::mounted() const { return ref().mounted(); }

const ProviderFamily<NotifierProvider<MacAppIconsNotifier>, std::string> macAppIconsProvider(
    "macAppIcons", [](const std::string& hostId) { return std::make_shared<MacAppIconsNotifier>(hostId); });

// --- Dock ------------------------------------------------------------------------------------

void MacDockNotifier::set(std::vector<MacDockItem> items) {
  // load() sets the Dock each time it gets this far; an unchanged one stops here without notifying
  // watchers.
  if (items == state()) return;
  setState(std::move(items));
}

const ProviderFamily<NotifierProvider<MacDockNotifier>, std::string> macDockProvider(
    "macDock", [](const std::string& hostId) { return std::make_shared<MacDockNotifier>(hostId); });

}  // namespace vessa
