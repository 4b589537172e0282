#pragma once

#include "core/providers/providers.h"
#include "data/chat/raw_cache_sweeper.h"
#include "data/chat/raw_transcript_store.h"

namespace vessa {

// The one raw transcript store of the application: epochs and per-key turns
// live in it, so every reader and writer of "agent_raw" must share it.
std::shared_ptr<RawTranscriptStore> buildRawTranscriptStore(Ref ref);
extern const Provider<RawTranscriptStore> rawTranscriptStoreProvider;

// The store's sweeper, scheduled when first read (the app frame keeps it);
// followers that caught up on a large gap call `afterLargeGap` on it.
std::shared_ptr<RawCacheSweeper> buildRawCacheSweeper(Ref ref);
extern const Provider<RawCacheSweeper> rawCacheSweeperProvider;

}  // namespace vessa
