/*
 * Keeps one entry per host and path, counted by the leases on it, and hands out its bytes by
 * shared pointer. Acquiring creates or joins an entry; reading and storing go through the lease;
 * releasing the last lease either leaves the bytes for a later match by size and time or erases
 * the entry. Entries under a lease are never evicted, so the budget bounds only what no lease
 * holds. A use counter shared by all entries orders the eviction.
 */
#include "state/file_preview/remote_content_cache.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vessa {

std::string toString(const RemoteContentIdentity& identity) {
  return "RemoteContentIdentity(size: " + std::to_string(identity.size) +
         ", mtime: " + (identity.mtime ? std::to_string(*identity.mtime) : std::string("null")) + ")";
}

RemoteContentLease::RemoteContentLease(std::shared_ptr<RemoteContentCache> cache, RemoteContentKey key, bool pinned)
    : cache_(std::move(cache)), key_(std::move(key)), pinned_(pinned) {}

std::shared_ptr<const Bytes> RemoteContentLease::read(const std::optional<RemoteContentIdentity>& expected) {
  if (released_) return nullptr;
  auto found = cache_->entries_.find(key_);
  if (found == cache_->entries_.end() || !found->second.bytes) return nullptr;
  auto& entry = found->second;
  if (!expected) {
    // A lease vouches for bytes another view held when it was taken, or
    // that it stored itself.
    if (!vouched_) vouched_ = pinned_;
    // Bytes that merely outlived their last lease are refused here, since nothing has compared
    // them with the file yet.
    if (!*vouched_) return nullptr;
  } else if (!entry.identity || entry.identity->size != expected->size || !entry.identity->mtime ||
             !expected->mtime || *entry.identity->mtime != *expected->mtime) {
    return nullptr;
  }
  cache_->touch(entry);
  return entry.bytes;
}

void RemoteContentLease::store(std::shared_ptr<const Bytes> bytes, RemoteContentIdentity identity) {
  if (released_) return;
  vouched_ = true;
  // Replaces the bytes for every lease of this file; a reader that already took the previous
  // pointer keeps its own copy alive.
  auto& entry = cache_->entries_[key_];
  entry.bytes = std::move(bytes);
  entry.identity = identity;
  cache_->touch(entry);
  cache_->evictIfNeeded();
}

bool RemoteContentLease::hasIdentifiedBytes() const {
  const auto found = cache_->entries_.find(key_);
  return !released_ && found != cache_->entries_.end() && found->second.bytes && found->second.identity;
}

void RemoteContentLease::release() {
  if (released_) return;
  released_ = true;
  auto found = cache_->entries_.find(key_);
  if (found == cache_->entries_.end()) return;
  auto& entry = found->second;
  // Other leases still share the entry, so it stays as it is until the last of them goes.
  if (--entry.leases > 0) return;
  // Bytes without a known time could never be matched again.
  if (entry.bytes && entry.identity && entry.identity->mtime) {
    // Touching first makes this the newest entry, so older ones are evicted before it.
    cache_->touch(entry);
    cache_->evictIfNeeded();
  } else {
    cache_->entries_.erase(found);
  }
}

std::unique_ptr<RemoteContentLease> RemoteContentCache::acquire(const std::string& hostId, const std::string& path) {
  RemoteContentKey key{hostId, path};
  auto& entry = entries_[key];
  // Must be read before the increment below, or every lease would count itself as another holder.
  const bool pinned = entry.leases > 0;
  ++entry.leases;
  touch(entry);
  return std::make_unique<RemoteContentLease>(shared_from_this(), std::move(key), pinned);
}

std::int64_t RemoteContentCache::unleasedBytes() const {
  std::int64_t total = 0;
  for (const auto& [key, entry] : entries_) {
    if (entry.leases <= 0 && entry.bytes) total += static_cast<std::int64_t>(entry.bytes->size());
  }
  return total;
}

void RemoteContentCache::evictIfNeeded() {
  std::int64_t total = unleasedBytes();
  if (total <= kRemoteContentBudgetBytes) return;
  // Keys are copied so that erasing entries below leaves the list valid.
  std::vector<std::pair<std::uint64_t, RemoteContentKey>> candidates;
  for (const auto& [key, entry] : entries_) {
    if (entry.leases <= 0 && entry.bytes) candidates.emplace_back(entry.lastUse, key);
  }
  std::sort(candidates.begin(), candidates.end());
  for (const auto& [lastUse, key] : candidates) {
    // Stops as soon as the rest fits: unleased entries of 30, 30 and 10 MiB, oldest first, total
    // 70, and dropping the first leaves 40. A single entry above 64 MiB is dropped too.
    if (total <= kRemoteContentBudgetBytes) break;
    const auto found = entries_.find(key);
    total -= static_cast<std::int64_t>(found->second.bytes->size());
    entries_.erase(found);
  }
}

const Provider<RemoteContentCache> remoteContentCacheProvider("remoteContentCache",
                                                              [](Ref) { return std::make_shared<RemoteContentCache>(); });

}  // namespace vessa
