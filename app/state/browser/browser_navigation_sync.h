#pragma once

#include "core/providers/providers.h"
#include "state/sync/dataset_without_pull.h"

namespace vessa {

// The account's browser navigation; no rows are kept remotely yet.
class BrowserNavigationSync : public DatasetWithoutPull {};

extern const Provider<BrowserNavigationSync> browserNavigationSyncProvider;

}  // namespace vessa
