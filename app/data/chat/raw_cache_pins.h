#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "domain/chat/parsing/raw_cache_manifest.h"

namespace vessa {

// Keys someone is using (a follower, an open chat, a retained session); the
// sweeper never deletes them. Counted, in memory only. Main loop only.
class RawCachePins {
 public:
  int pin(const std::string& key) { return ++counts_[key]; }
  void unpin(const std::string& key) {
    auto it = counts_.find(key);
    if (it == counts_.end()) return;
    if (--it->second <= 0) counts_.erase(it);
  }
  bool contains(const std::string& key) const { return counts_.contains(key); }
  // By the base name of the key's files: all the sweeper sees of a hashed key.
  bool containsName(std::string_view name) const {
    return std::ranges::any_of(counts_, [name](const auto& pinned) { return rawCacheBaseName(pinned.first) == name; });
  }
  std::set<std::string> current() const {
    std::set<std::string> keys;
    for (const auto& [key, count] : counts_) keys.insert(key);
    return keys;
  }

 private:
  std::unordered_map<std::string, int> counts_;
};

}  // namespace vessa
