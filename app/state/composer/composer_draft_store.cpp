#include "state/composer/composer_draft_store.h"

namespace vessa {

Task<void> ComposerDraftStore::flush(Duration) { co_return; }

}  // namespace vessa
