#pragma once

// The session indexes of each host on this device: one document per host in
// the raw transcript store holding every project's index, read once and then
// served from memory, rewritten whole after each change.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/single_flight.h"
#include "core/async/task.h"
#include "domain/discovery/session_index.h"

namespace vessa {

class HostSessionIndexes;
class RawTranscriptStore;

class SessionIndexStore {
 public:
  explicit SessionIndexStore(std::shared_ptr<RawTranscriptStore> store);
  ~SessionIndexStore();
  SessionIndexStore(const SessionIndexStore&) = delete;
  SessionIndexStore& operator=(const SessionIndexStore&) = delete;

  // Documents longer than these are read as their tail, which does not decode.
  static constexpr std::int64_t kMaxDocumentBytes = 67108864;
  static constexpr std::int64_t kMaxLegacyDocumentBytes = 16777216;

  // Every project's stored index of the host; the value is the live map that
  // later reads and writes use. A missing, damaged or other-version document
  // reads as holding nothing.
  Future<std::shared_ptr<HostSessionIndexes>> load(const std::string& hostId);
  // The map once loaded, else null; for synchronous lookups.
  std::shared_ptr<const HostSessionIndexes> loaded(const std::string& hostId) const;

  // The project's index as last stored for exactly this scope, else the one
  // a project document of the older layout holds for it, which then moves
  // into the host's document; else none.
  Task<SessionIndexPtr> read(std::string hostId, std::string projectPath, std::vector<std::string> scope);
  // Keeps the index and rewrites the host's document. Writes of a host run in
  // call order, each storing every project known at its call. Never fails:
  // a failed write is logged, and the next one stores everything.
  Task<void> write(std::string hostId, std::string projectPath, SessionIndexPtr index,
                   std::vector<std::string> scope);

 private:
  Future<void> persist(const std::string& hostId, const HostSessionIndexes& indexes);

  std::shared_ptr<RawTranscriptStore> store_;
  // Per host, the one load of its document; the loaded value is the live map.
  std::map<std::string, Future<std::shared_ptr<HostSessionIndexes>>> loads_;
  KeyedSerialQueue<std::string> writes_;
};

}  // namespace vessa
