#pragma once

// The hosted reachability probe of this host's public IPv6 addresses, and
// the verdicts kept for a day per address set and port.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "core/text/json.h"
#include "domain/reachable/direct_connection.h"
#include "domain/reachable/reachable_gua.h"

namespace vessa {

class HttpClient;
class PreferenceStore;

inline constexpr char kReachableProbeCachePreferenceKey[] = "reachable_probe_cache_v1";

// The port in decimal, a NUL, and the fingerprint of the address set.
std::string reachableProbeCacheKey(const std::vector<ReachableGua>& guas, int port);

struct ReachableProbeCacheEntry {
  std::string key;
  Instant cachedAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  std::vector<ReachableGuaProbeStatus> statuses;

  // A verdict holds for 24 h.
  bool isFreshAt(Instant now) const;
  bool operator==(const ReachableProbeCacheEntry&) const = default;
};

Json reachableProbeCacheEntryJson(const ReachableProbeCacheEntry& entry);
// None for anything but an entry as written above.
std::optional<ReachableProbeCacheEntry> parseReachableProbeCacheEntry(const Json& value);

// The entries as one JSON list under kReachableProbeCachePreferenceKey.
class ReachableProbeCacheStore {
 public:
  explicit ReachableProbeCacheStore(std::shared_ptr<PreferenceStore> preferences)
      : preferences_(std::move(preferences)) {}
  virtual ~ReachableProbeCacheStore() = default;

  // Any failure gives none.
  virtual Task<std::optional<ReachableProbeCacheEntry>> load(std::string key);
  // Keeps the other entries that are still fresh, this one in place of one
  // of the same key.
  virtual Task<void> save(ReachableProbeCacheEntry entry);
  virtual Task<void> invalidate(std::string key);

 private:
  Task<std::vector<ReachableProbeCacheEntry>> entries();
  Task<void> write(const std::vector<ReachableProbeCacheEntry>& entries);

  std::shared_ptr<PreferenceStore> preferences_;
};

enum class ReachableProbeResult { reachable, refused, timeout, rateLimited, unavailable };

struct ReachableProbeOutcome {
  ReachableProbeResult result = ReachableProbeResult::unavailable;
  std::optional<std::string> detail;
  bool operator==(const ReachableProbeOutcome&) const = default;
};

// Asks the hosted probe service to connect to a signed descriptor's address.
class ReachableProbeClient {
 public:
  static constexpr Duration kLimit = seconds(10);

  ReachableProbeClient(std::shared_ptr<HttpClient> http, std::string serviceUrl)
      : http_(std::move(http)), serviceUrl_(std::move(serviceUrl)) {}
  virtual ~ReachableProbeClient() = default;

  // Never fails: whatever keeps the service from answering is unavailable.
  virtual Task<ReachableProbeOutcome> probe(std::optional<std::string> accessToken, Json descriptor,
                                            std::string machineId, bool shareAnonymousResult) const;

 private:
  std::shared_ptr<HttpClient> http_;
  std::string serviceUrl_;
};

extern const Provider<ReachableProbeCacheStore> reachableProbeCacheStoreProvider;
extern const Provider<const ReachableProbeClient> reachableProbeClientProvider;

}  // namespace vessa
