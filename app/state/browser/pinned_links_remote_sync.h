#pragma once

#include "core/providers.h"
#include "state/sync/dataset_without_pull.h"

namespace vessa {

// Pinned links of the account; no rows are kept remotely yet.
class PinnedLinksRemoteSync : public DatasetWithoutPull {};

inline const Provider<PinnedLinksRemoteSync> pinnedLinksRemoteSyncProvider(
    "pinnedLinksRemoteSync", [](Ref) { return std::make_shared<PinnedLinksRemoteSync>(); });

}  // namespace vessa
