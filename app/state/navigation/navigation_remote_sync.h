#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/providers.h"

namespace vessa {

// Keeps the navigation rows of the active user in step with the account.
// Nothing is synced yet; it follows the user and the generation that running
// work would check.
class NavigationRemoteSync {
 public:
  // Stops syncing for an account change: running work is discarded and the
  // active user forgotten.
  void suspendForAccountChange();

  const std::optional<std::string>& activeUserId() const { return activeUserId_; }
  std::uint64_t generation() const { return generation_; }

 private:
  std::optional<std::string> activeUserId_;
  std::uint64_t generation_ = 0;
};

inline const Provider<NavigationRemoteSync> navigationSyncProvider(
    "navigationSync", [](Ref) { return std::make_shared<NavigationRemoteSync>(); });

}  // namespace vessa
