#pragma once

// How an operation of the raw transcript store takes its key's turn. Only the
// store's own sources include this.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/async/event_loop.h"
#include "core/async/worker_pool.h"
#include "data/chat/raw_store_files.h"
#include "data/chat/raw_transcript_store.h"

namespace vessa {
namespace raw_store {

template <class T>
struct Outcome {
  T value;
  bool bumpEpoch = false;
};

inline std::int64_t wallMillisNow() { return EventLoop::current().clock().wallMicrosSinceEpoch() / 1000; }

}  // namespace raw_store

// `work` runs on a worker with the key's files, its epoch and the time, and
// returns an Outcome; the epoch is moved on back on the loop, still inside the
// key's turn, so no later operation of the key sees the old one. Turns and
// epochs go by base name, which the sweeper can read back from any file name,
// hashed ones too.
template <class T, class Work>
Task<T> RawTranscriptStore::serialized(std::string key, Work work) {
  co_return co_await serializedByName<T>(rawCacheBaseName(key), std::move(work));
}

template <class T, class Work>
Task<T> RawTranscriptStore::serializedByName(std::string name, Work work) {
  auto shared = std::make_shared<const Work>(std::move(work));
  auto future = writeChains_.enqueue<T>(name, [this, name, shared] { return runTurn<T>(name, shared); });
  co_return co_await future;
}

template <class T, class Work>
Task<T> RawTranscriptStore::runTurn(std::string name, std::shared_ptr<const Work> work) {
  auto it = epochs_.find(name);
  auto epoch = it == epochs_.end() ? 0 : it->second;
  auto nowMs = raw_store::wallMillisNow();
  // Named, not a temporary: g++ 12 destroys lambda temporaries of a co_await twice.
  auto job = [files = raw_store::KeyFiles(directory_, name), epoch, nowMs, work] {
    return (*work)(files, epoch, nowMs);
  };
  auto outcome = co_await WorkerPool::shared().run(std::move(job));
  if (outcome.bumpEpoch) ++epochs_[name];
  co_return std::move(outcome.value);
}

}  // namespace vessa
