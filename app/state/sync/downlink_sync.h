#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/providers.h"

namespace vessa {

// Pulls the account's rows from the backend for one profile. No dataset is
// pulled yet; it only follows whose rows it would pull.
class DownlinkSync {
 public:
  // None stops pulling for any account. A change of profile advances the
  // generation, so that work started for the previous one is discarded.
  void useProfile(std::optional<std::string> profileId);

  const std::optional<std::string>& profileId() const { return profileId_; }
  std::uint64_t generation() const { return generation_; }

 private:
  std::optional<std::string> profileId_;
  std::uint64_t generation_ = 0;
};

inline const Provider<DownlinkSync> downlinkSyncProvider("downlinkSync",
                                                         [](Ref) { return std::make_shared<DownlinkSync>(); });

}  // namespace vessa
