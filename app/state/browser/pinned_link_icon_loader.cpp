#include "state/browser/pinned_link_icon_loader.h"

#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/browser/host_local_address.h"
#include "domain/browser/web_uri.h"
#include "services/browser/favicon_service.h"
#include "state/app_core/core_providers.h"
#include "state/browser/page_favicon.h"

namespace vessa {

// Shared with a run in flight, so that a run outlives its loader safely.
struct PinnedLinkIconLoader::Run {
  std::shared_ptr<AppDatabase> database;
  std::shared_ptr<FaviconService> favicons;
  std::function<std::int64_t()> nowMs;
  bool running = false;
};

namespace {

// Clears the running flag however the run ends.
class RunningMark {
 public:
  explicit RunningMark(bool& running) : running_(running) { running_ = true; }
  ~RunningMark() { running_ = false; }
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;

 private:
  bool& running_;
};

bool isFetchableLink(const PinnedLink& link) {
  return link.url && parseWebUri(*link.url) && !isHostLocalUrl(*link.url);
}

Task<void> refreshIcon(std::shared_ptr<AppDatabase> database, std::shared_ptr<FaviconService> favicons,
                       PinnedLink link) {
  std::optional<Blob> icon;
  if (isFetchableLink(link)) icon = co_await favicons->fetch(*link.url);
  co_await database->setPinnedLinkIcon(link.userId, link.id, std::move(icon));
}

}  // namespace

PinnedLinkIconLoader::PinnedLinkIconLoader(std::shared_ptr<AppDatabase> database,
                                           std::shared_ptr<FaviconService> favicons,
                                           std::function<std::int64_t()> nowMs)
    : run_(std::make_shared<Run>()) {
  if (!nowMs) {
    nowMs = [] { return EventLoop::current().clock().wallMicrosSinceEpoch() / 1000; };
  }
  run_->database = std::move(database);
  run_->favicons = std::move(favicons);
  run_->nowMs = std::move(nowMs);
}

bool PinnedLinkIconLoader::keepsIcon(const PinnedLink& link, std::int64_t nowMs) {
  if (!link.localIconFetchedAtMs) return false;
  const std::int64_t fetchedAt = *link.localIconFetchedAtMs;
  if (nowMs - fetchedAt > kFreshForMs) return false;
  // Icons found by the older logic are looked up once more after the epoch.
  return nowMs < kIconLogicEpochMs || fetchedAt >= kIconLogicEpochMs;
}

Task<void> PinnedLinkIconLoader::ensure(std::vector<PinnedLink> links) {
  const auto run = run_;
  if (run->running) co_return;
  const RunningMark mark(run->running);
  const std::int64_t now = run->nowMs();
  for (auto& link : links) {
    if (keepsIcon(link, now)) continue;
    try {
      co_await refreshIcon(run->database, run->favicons, std::move(link));
    } catch (const std::exception& error) {
      // One link's icon is not worth stopping the others for; it is tried
      // again on the next run.
      logFailure("pinned links", "storing a site icon", error.what());
    }
  }
}

const Provider<PinnedLinkIconLoader> pinnedLinkIconLoaderProvider("pinnedLinkIconLoader", [](Ref ref) {
  return std::make_shared<PinnedLinkIconLoader>(ref.read(databaseProvider), ref.read(faviconServiceProvider));
});

}  // namespace vessa
