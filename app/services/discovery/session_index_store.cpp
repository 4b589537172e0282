#include "services/discovery/session_index_store.h"

#include <fstream>

#include "core/file_io.h"
#include "core/log.h"
#include "core/worker_pool.h"
#include "domain/chat/raw_cache_manifest.h"
#include "domain/discovery/host_session_indexes.h"

namespace vessa {

namespace {

std::string readTail(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return {};
  const std::streamoff length = file.tellg();
  if (length <= 0) return {};
  const std::streamoff start = length > static_cast<std::streamoff>(limit) ? length - limit : 0;
  file.seekg(start);
  std::string bytes(static_cast<std::size_t>(length - start), '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

}  // namespace

SessionIndexStore::SessionIndexStore(std::filesystem::path applicationSupportDirectory)
    : base_(std::move(applicationSupportDirectory)), files_(std::make_unique<SerialWorker>()) {}

SessionIndexStore::~SessionIndexStore() = default;

std::filesystem::path SessionIndexStore::relativePathOf(std::string_view hostId) {
  // The raw transcript store's name for the key, so that store reads it too.
  return std::filesystem::path("agent_raw") / (rawCacheBaseName(hostSessionCacheKey(hostId)) + ".jsonl");
}

Future<std::shared_ptr<HostSessionIndexes>> SessionIndexStore::load(const std::string& hostId) {
  if (const auto found = loads_.find(hostId); found != loads_.end()) return found->second;
  auto read = [path = base_ / relativePathOf(hostId)] {
    try {
      return std::make_shared<HostSessionIndexes>(decodeHostSessionIndexes(readTail(path, kMaxDocumentBytes)));
    } catch (const std::exception& error) {
      logFailure("session index", "read " + path.string(), error.what());
      return std::make_shared<HostSessionIndexes>();
    }
  };
  auto future = files_->run(std::move(read)).start();
  loads_.emplace(hostId, future);
  return future;
}

Task<SessionIndexPtr> SessionIndexStore::read(std::string hostId, std::string projectPath,
                                              std::vector<std::string> scope) {
  std::shared_ptr<HostSessionIndexes> indexes = co_await load(hostId);
  co_return sessionIndexForStoredScope(scope, indexes->find(projectPath));
}

Task<void> SessionIndexStore::write(std::string hostId, std::string projectPath, SessionIndexPtr index,
                                    std::vector<std::string> scope) {
  std::shared_ptr<HostSessionIndexes> indexes = co_await load(hostId);
  indexes->put(projectPath, StoredSessionIndex{.index = std::move(index), .scope = std::move(scope)});
  // The values are immutable, so the worker encodes a copy of the map taken now.
  auto persist = [base = base_, relative = relativePathOf(hostId), snapshot = *indexes] {
    try {
      writePrivateFileAtomically(base, relative, encodeHostSessionIndexes(snapshot), 0600);
    } catch (const std::exception& error) {
      logFailure("session index", "write " + relative.string(), error.what());
    }
  };
  co_await files_->run(std::move(persist));
}

}  // namespace vessa
