#pragma once

#include "core/providers/providers.h"
#include "state/sync/dataset_without_pull.h"

namespace vessa {

// Pinned paths of the account; no rows are kept remotely yet.
class PinnedPathsRemoteSync : public DatasetWithoutPull {};

extern const Provider<PinnedPathsRemoteSync> pinnedPathsRemoteSyncProvider;

}  // namespace vessa
