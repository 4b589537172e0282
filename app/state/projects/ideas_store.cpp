#include "state/projects/ideas_store.h"

#include <utility>

#include "database/app_database.h"
#include "state/app/core_providers.h"
#include "state/projects/ideas_outbox.h"

namespace vessa {

IdeasStore::IdeasStore(Ref ref) : ref_(std::move(ref)) {}

Task<void> IdeasStore::claimLocal(std::string userId) {
  std::shared_ptr<AppDatabase> database = ref_.read(databaseProvider);
  const auto moved = co_await database->claimLocalIdeas(std::move(userId));
  if (moved > 0 && ref_.mounted()) ref_.read(ideasOutboxProvider)->retryNow();
}

}  // namespace vessa
