#pragma once

#include "core/providers.h"
#include "state/sync/dataset_without_pull.h"

namespace vessa {

// The account's new-session defaults; no rows are kept remotely yet.
class NewSessionDefaultsNotifier : public DatasetWithoutPull {};

inline const Provider<NewSessionDefaultsNotifier> newSessionDefaultsSyncProvider(
    "newSessionDefaultsSync", [](Ref) { return std::make_shared<NewSessionDefaultsNotifier>(); });

}  // namespace vessa
