#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <string>

#include "core/providers/providers.h"

namespace vessa {

// One host's project, as the session list shows it.
struct SessionCatalogWindowKey {
  std::string hostId;
  std::string path;

  auto operator<=>(const SessionCatalogWindowKey&) const = default;
};

using SessionCatalogWindowLimits = std::map<SessionCatalogWindowKey, std::int64_t>;

// How many sessions each window should hold: 200 until the user asks for
// more, then 200 more each time. In memory only, for the application's life.
// Main loop only.
class SessionCatalogWindowLimit : public Notifier<SessionCatalogWindowLimits> {
 public:
  static constexpr std::int64_t kStep = 200;

  SessionCatalogWindowLimits build() override { return {}; }

  void loadMore(const SessionCatalogWindowKey& key);
};

// A key the map lacks has the first limit.
std::int64_t sessionCatalogWindowLimitFor(const SessionCatalogWindowLimits& limits,
                                          const SessionCatalogWindowKey& key);

extern const NotifierProvider<SessionCatalogWindowLimit> sessionCatalogWindowLimitProvider;

}  // namespace vessa
