/*
 * Serves each host's session indexes from one in-memory map and writes that map back whole after a
 * change. The first load of a host starts the read and keeps its future; reads and writes then
 * work on the map it yields. A read that finds nothing for its scope falls back to the project's
 * older document and moves it into the map. Decoding and encoding run on the worker pool, and
 * failures there or in the raw store are logged and end as an empty map, a null index or a skipped
 * write.
 */
#include "services/discovery/session_index_store.h"

#include "core/base/log.h"
#include "core/async/worker_pool.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/discovery/host_session_indexes.h"

namespace vessa {

namespace {

Task<std::shared_ptr<HostSessionIndexes>> loadHost(std::shared_ptr<RawTranscriptStore> store, std::string hostId) {
  const std::string key = hostSessionCacheKey(hostId);
  try {
    std::string text = co_await store->readCachedRawTail(key, SessionIndexStore::kMaxDocumentBytes);
    // The text moves into the closure, so the worker owns what it decodes and the calling loop is
    // free meanwhile.
    auto decode = [text = std::move(text)] {
      return std::make_shared<HostSessionIndexes>(decodeHostSessionIndexes(text));
    };
    co_return co_await WorkerPool::shared().run(std::move(decode));
  } catch (const std::exception& error) {
    logFailure("session index", "read " + key, error.what());
  }
  co_return std::make_shared<HostSessionIndexes>();
}

Task<SessionIndexPtr> readLegacy(std::shared_ptr<RawTranscriptStore> store, std::string key,
                                 std::vector<std::string> scope) {
  try {
    std::string text = co_await store->readCachedRawTail(key, SessionIndexStore::kMaxLegacyDocumentBytes);
    auto decode = [text = std::move(text), scope = std::move(scope)] { return decodeLegacySessionIndex(text, scope); };
    co_return co_await WorkerPool::shared().run(std::move(decode));
  } catch (const std::exception& error) {
    logFailure("session index", "read " + key, error.what());
  }
  co_return nullptr;
}

}  // namespace

SessionIndexStore::SessionIndexStore(std::shared_ptr<RawTranscriptStore> store) : store_(std::move(store)) {}

SessionIndexStore::~SessionIndexStore() = default;

Future<std::shared_ptr<HostSessionIndexes>> SessionIndexStore::load(const std::string& hostId) {
  // The future is kept, not the map, so callers arriving during the load share it. Entries are
  // never removed, so a failed read is not tried again by this object.
  if (const auto found = loads_.find(hostId); found != loads_.end()) return found->second;
  auto future = loadHost(store_, hostId).start();
  loads_.emplace(hostId, future);
  return future;
}

std::shared_ptr<const HostSessionIndexes> SessionIndexStore::loaded(const std::string& hostId) const {
  const auto found = loads_.find(hostId);
  // The completion test comes first, so that value() is reached only when it can answer at once.
  if (found == loads_.end() || !found->second.isCompleted() || found->second.hasError()) return nullptr;
  return found->second.value();
}

Task<SessionIndexPtr> SessionIndexStore::read(std::string hostId, std::string projectPath,
                                              std::vector<std::string> scope) {
  std::shared_ptr<HostSessionIndexes> indexes = co_await load(hostId);
  // An index stored under another scope does not match and is treated like a missing one.
  if (SessionIndexPtr stored = sessionIndexForStoredScope(scope, indexes->find(projectPath))) co_return stored;

  SessionIndexPtr legacy = co_await readLegacy(store_, legacySessionCacheKey(hostId, projectPath), scope);
  if (!legacy) co_return nullptr;
  indexes->put(projectPath, StoredSessionIndex{.index = legacy, .scope = std::move(scope)});
  // Not awaited: the index is served from memory meanwhile.
  persist(hostId, *indexes);
  co_return legacy;
}

Task<void> SessionIndexStore::write(std::string hostId, std::string projectPath, SessionIndexPtr index,
                                    std::vector<std::string> scope) {
  // Waiting for the load even on a first write brings the host's other projects into the map, and
  // so into the rewritten document.
  std::shared_ptr<HostSessionIndexes> indexes = co_await load(hostId);
  // Later reads see the new index from here on, before it has reached the disk.
  indexes->put(projectPath, StoredSessionIndex{.index = std::move(index), .scope = std::move(scope)});
  co_await persist(hostId, *indexes);
}

Future<void> SessionIndexStore::persist(const std::string& hostId, const HostSessionIndexes& indexes) {
  // The values are immutable, so a copy of the map taken now is what this
  // write stores, whatever later calls change meanwhile.
  auto work = [store = store_, key = hostSessionCacheKey(hostId), snapshot = indexes]() -> Task<void> {
    // Errors end inside the job, so a caller awaiting the write does not get them.
    try {
      auto encode = [snapshot] { return encodeHostSessionIndexes(snapshot); };
      std::string text = co_await WorkerPool::shared().run(std::move(encode));
      co_await store->writeCachedRawAtomic(key, std::move(text));
    } catch (const std::exception& error) {
      logFailure("session index", "write " + key, error.what());
    }
  };
  // Jobs of one host run in call order. If A is put and then B, the snapshots hold A and then A
  // with B; the other way round the document would end without B.
  return writes_.enqueue<void>(hostId, std::move(work));
}

}  // namespace vessa
