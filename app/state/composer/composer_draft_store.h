#pragma once

#include <memory>

#include "core/clock.h"
#include "core/providers.h"
#include "core/task.h"

namespace vessa {

// Where the composers' unsent drafts are kept until they reach the account.
// No draft is held yet, so there is never anything to persist.
class ComposerDraftStore {
 public:
  // Persists pending drafts at once, waiting at most `timeout`; never throws.
  Task<void> flush(Duration timeout = seconds(3));
};

inline const Provider<ComposerDraftStore> composerDraftStoreProvider(
    "composerDraftStore", [](Ref) { return std::make_shared<ComposerDraftStore>(); });

}  // namespace vessa
