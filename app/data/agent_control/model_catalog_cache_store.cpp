/*
 * Keeps model catalog snapshots in one JSON object under a single preference key. A load picks one
 * entry out of that object; a save reads the whole object, replaces one entry and writes
 * everything back. Both public methods only pass copies of the shared store and their arguments to
 * free coroutines, which log standard exceptions instead of passing them on.
 */
#include "data/agent_control/model_catalog_cache_store.h"

#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"

namespace vessa {
namespace {

using Preferences = std::shared_ptr<PreferenceStore>;

// The one place where the entry key is built, so load and save agree on it: host "h1" and brand
// "b" give "h1|b".
std::string entryName(const std::string& hostId, const std::string& brandName) { return hostId + "|" + brandName; }

// Always gives an object, which saveTo needs in order to set a member. Valid JSON of another kind,
// such as an array, is replaced by an empty object without a log line.
Json readCache(const std::string& text) {
  try {
    Json cache = parseJson(text);
    if (cache.is_object()) return cache;
  } catch (const FormatError& error) {
    logFailure("modelCatalogCache", "stored cache unreadable, starting over", error.what());
  }
  return Json::object();
}

// The coroutines take the store by value so a task outlives the object that
// started it.
Task<std::optional<ModelCatalogSnapshot>> loadFrom(Preferences preferences, std::string hostId,
                                                   std::string brandName) {
  try {
    auto text = co_await preferences->getString(std::string(ModelCatalogCacheStore::cacheKey));
    // Nothing stored yet is a normal miss and is not logged; neither is an absent entry or one of
    // the wrong kind.
    if (!text) co_return std::nullopt;
    Json cache = parseJson(*text);
    if (!cache.is_object()) co_return std::nullopt;
    auto entry = cache.find(entryName(hostId, brandName));
    if (entry == cache.end() || !entry->is_object()) co_return std::nullopt;
    co_return ModelCatalogSnapshot::fromJson(*entry).copyWith(ModelCatalogSource::disk);
  } catch (const std::exception& error) {
    // A cache that cannot answer only costs the picker its first guess.
    logFailure("modelCatalogCache", "load failed", error.what());
  }
  co_return std::nullopt;
}

Task<void> saveTo(Preferences preferences, std::string hostId, std::string brandName, ModelCatalogSnapshot snapshot) {
  try {
    auto text = co_await preferences->getString(std::string(ModelCatalogCacheStore::cacheKey));
    // The text is read afresh for each save because the write below replaces the entries of all
    // hosts and brands.
    Json cache = text ? readCache(*text) : Json::object();
    cache[entryName(hostId, brandName)] = snapshot.toJson();
    co_await preferences->setString(std::string(ModelCatalogCacheStore::cacheKey), toJsonText(cache));
  } catch (const std::exception& error) {
    // The next successful probe saves again; nothing waits on this write.
    logFailure("modelCatalogCache", "save failed", error.what());
  }
}

}  // namespace

ModelCatalogCacheStore::ModelCatalogCacheStore(std::shared_ptr<PreferenceStore> preferences)
    : preferences_(std::move(preferences)) {}

Task<std::optional<ModelCatalogSnapshot>> ModelCatalogCacheStore::load(std::string hostId,
                                                                       std::string brandName) const {
  // Not a coroutine itself: preferences_ is copied during the call, so the returned task does not
  // use this object.
  return loadFrom(preferences_, std::move(hostId), std::move(brandName));
}

Task<void> ModelCatalogCacheStore::save(std::string hostId, std::string brandName,
                                        ModelCatalogSnapshot snapshot) const {
  return saveTo(preferences_, std::move(hostId), std::move(brandName), std::move(snapshot));
}

}  // namespace vessa
