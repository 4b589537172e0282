#pragma once

#include "core/providers.h"
#include "state/sync/dataset_without_pull.h"

namespace vessa {

// Starred sessions of the account; no rows are kept remotely yet.
class StarredSessionsRemoteSync : public DatasetWithoutPull {};

inline const Provider<StarredSessionsRemoteSync> starredSessionsRemoteSyncProvider(
    "starredSessionsRemoteSync", [](Ref) { return std::make_shared<StarredSessionsRemoteSync>(); });

}  // namespace vessa
