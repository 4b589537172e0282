#pragma once

// The bytes of host files that views show, shared by the views of one file
// and kept a while after the last one closes, so that reopening an
// unchanged file reads nothing. Bytes no view holds stay within a budget,
// the least recently used leaving first.

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

inline constexpr std::int64_t kRemoteContentBudgetBytes = std::int64_t{64} << 20;

// A host file's size and modification time; an unknown time never matches.
struct RemoteContentIdentity {
  std::int64_t size = 0;
  std::optional<std::int64_t> mtime;
  bool operator==(const RemoteContentIdentity&) const = default;
};

std::string toString(const RemoteContentIdentity& identity);

struct RemoteContentKey {
  std::string hostId;
  std::string path;
  auto operator<=>(const RemoteContentKey&) const = default;
};

class RemoteContentCache;

class RemoteContentLease {
 public:
  RemoteContentLease(std::shared_ptr<RemoteContentCache> cache, RemoteContentKey key, bool pinned);
  ~RemoteContentLease() { release(); }
  RemoteContentLease(const RemoteContentLease&) = delete;
  RemoteContentLease& operator=(const RemoteContentLease&) = delete;

  // Without `expected`, the bytes another view of the file already holds
  // (or this lease stored); with it, only bytes of that very identity.
  std::shared_ptr<const Bytes> read(const std::optional<RemoteContentIdentity>& expected = std::nullopt);
  void store(std::shared_ptr<const Bytes> bytes, RemoteContentIdentity identity);
  // The file's entry holds bytes of a known size: worth asking the time.
  bool hasIdentifiedBytes() const;
  // Only the first call counts.
  void release();

 private:
  std::shared_ptr<RemoteContentCache> cache_;
  RemoteContentKey key_;
  bool pinned_;
  std::optional<bool> vouched_;
  bool released_ = false;
};

class RemoteContentCache : public std::enable_shared_from_this<RemoteContentCache> {
 public:
  std::unique_ptr<RemoteContentLease> acquire(const std::string& hostId, const std::string& path);

  // What tests and the budget read: whether an entry exists, and the bytes
  // of entries no lease holds.
  bool holds(const RemoteContentKey& key) const { return entries_.contains(key); }
  std::int64_t unleasedBytes() const;

 private:
  friend class RemoteContentLease;
  struct Entry {
    std::shared_ptr<const Bytes> bytes;
    std::optional<RemoteContentIdentity> identity;
    int leases = 0;
    std::uint64_t lastUse = 0;
  };
  void touch(Entry& entry) { entry.lastUse = ++tick_; }
  void evictIfNeeded();

  std::map<RemoteContentKey, Entry> entries_;
  std::uint64_t tick_ = 0;
};

extern const Provider<RemoteContentCache> remoteContentCacheProvider;

}  // namespace vessa
