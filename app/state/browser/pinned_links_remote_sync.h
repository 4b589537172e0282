#pragma once

#include "core/providers/providers.h"
#include "state/sync/dataset_without_pull.h"

namespace vessa {

// Pinned links of the account; no rows are kept remotely yet.
class PinnedLinksRemoteSync : public DatasetWithoutPull {};

extern const Provider<PinnedLinksRemoteSync> pinnedLinksRemoteSyncProvider;

}  // namespace vessa
