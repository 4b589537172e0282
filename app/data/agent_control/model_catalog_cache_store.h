#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/task.h"
#include "data/preferences/preference_store.h"
#include "domain/agent_control/model_catalog_snapshot.h"

namespace vessa {

// The last known model catalog of each agent brand on each host, so model
// pickers have something to show before the host answers. One preference
// entry holds a JSON object keyed "<host id>|<brand name>". Never raises:
// failures are logged and give nothing. Main loop only.
class ModelCatalogCacheStore {
 public:
  static constexpr std::string_view cacheKey = "model_catalog_cache_v1";

  explicit ModelCatalogCacheStore(std::shared_ptr<PreferenceStore> preferences);

  // The cached snapshot with its source set to disk, or nothing.
  Task<std::optional<ModelCatalogSnapshot>> load(std::string hostId, std::string brandName) const;
  // Replaces this host and brand's entry and keeps the others; unreadable
  // stored text starts over from an empty object.
  Task<void> save(std::string hostId, std::string brandName, ModelCatalogSnapshot snapshot) const;

 private:
  std::shared_ptr<PreferenceStore> preferences_;
};

}  // namespace vessa
