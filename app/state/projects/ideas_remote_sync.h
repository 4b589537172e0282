#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/json.h"
#include "core/providers.h"
#include "state/sync/dataset_without_pull.h"

namespace vessa {

// The account's ideas. The account keeps no idea rows yet: a round pulls
// nothing and stores no cursor, and a notice about one idea has nothing to
// fetch.
class IdeasRemoteSync : public DatasetWithoutPull {
 public:
  void mergeBroadcast(const Json& /*payload*/, const std::string& /*installationId*/,
                      const std::function<bool()>& /*isCurrent*/, const std::string& /*userId*/) {}
};

inline const Provider<IdeasRemoteSync> ideasRemoteSyncProvider(
    "ideasRemoteSync", [](Ref) { return std::make_shared<IdeasRemoteSync>(); });

}  // namespace vessa
