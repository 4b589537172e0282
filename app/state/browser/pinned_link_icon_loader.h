#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/async/task.h"
#include "core/providers/providers.h"
#include "database/tables/pinned_links.h"

namespace vessa {

class AppDatabase;
class FaviconService;

// Keeps a site icon with each pinned link: a link whose icon is older than
// 30 days, or was fetched by the icon logic of before 2026-07-31 05:00 UTC,
// is fetched again. A link that cannot be fetched (an address that does not
// parse, or one on the host's loopback) is stored without an icon, so that
// it waits 30 days too.
class PinnedLinkIconLoader {
 public:
  static constexpr std::int64_t kFreshForMs = 30LL * 24 * 60 * 60 * 1000;
  static constexpr std::int64_t kIconLogicEpochMs = 1785474000000;

  // `nowMs` is the wall clock in milliseconds since the epoch; by default
  // the event loop's.
  PinnedLinkIconLoader(std::shared_ptr<AppDatabase> database, std::shared_ptr<FaviconService> favicons,
                       std::function<std::int64_t()> nowMs = {});

  // Refreshes the links that need it, one after another. A call while a run
  // is going returns at once; a failure for one link moves on to the next.
  Task<void> ensure(std::vector<PinnedLink> links);

  // Whether `link`'s stored icon is still good at `nowMs`.
  static bool keepsIcon(const PinnedLink& link, std::int64_t nowMs);

 private:
  struct Run;
  std::shared_ptr<Run> run_;
};

extern const Provider<PinnedLinkIconLoader> pinnedLinkIconLoaderProvider;

}  // namespace vessa
