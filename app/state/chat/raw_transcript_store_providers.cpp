#include "state/chat/raw_transcript_store_providers.h"

#include "state/app/core_providers.h"

namespace vessa {

namespace {

// The sweeper holds its store by reference; this keeps that store alive for it.
struct SweeperOfStore {
  explicit SweeperOfStore(std::shared_ptr<RawTranscriptStore> owned) : store(std::move(owned)), sweeper(*store) {}
  std::shared_ptr<RawTranscriptStore> store;
  RawCacheSweeper sweeper;
};

}  // namespace

std::shared_ptr<RawTranscriptStore> buildRawTranscriptStore(Ref ref) {
  return std::make_shared<RawTranscriptStore>(RawTranscriptStore::directoryIn(*ref.watch(pathProviderProvider)));
}

std::shared_ptr<RawCacheSweeper> buildRawCacheSweeper(Ref ref) {
  auto owner = std::make_shared<SweeperOfStore>(ref.watch(rawTranscriptStoreProvider));
  owner->sweeper.schedule();
  return std::shared_ptr<RawCacheSweeper>(owner, &owner->sweeper);
}

}  // namespace vessa
