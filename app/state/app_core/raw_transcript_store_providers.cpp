/*
 * Places the transcript store in a directory derived from the path provider, and builds a sweeper
 * over that same shared store.
 */
#include "state/app_core/raw_transcript_store_providers.h"

#include "state/app_core/core_providers.h"

namespace vessa {

std::shared_ptr<RawTranscriptStore> buildRawTranscriptStore(Ref ref) {
  return std::make_shared<RawTranscriptStore>(RawTranscriptStore::directoryIn(*ref.watch(pathProviderProvider)));
}

std::shared_ptr<RawCacheSweeper> buildRawCacheSweeper(Ref ref) {
  auto sweeper = std::make_shared<RawCacheSweeper>(ref.watch(rawTranscriptStoreProvider));
  // Scheduling is part of building, so no reader of the provider gets an unscheduled sweeper.
  sweeper->schedule();
  return sweeper;
}

const Provider<RawTranscriptStore> rawTranscriptStoreProvider("rawTranscriptStore", buildRawTranscriptStore);
const Provider<RawCacheSweeper> rawCacheSweeperProvider("rawCacheSweeper", buildRawCacheSweeper);

}  // namespace vessa
