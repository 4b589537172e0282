#pragma once

// The session indexes of each host on this device: one private file per
// host holding every project's index, read once and then served from
// memory, rewritten whole after each change.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/future.h"
#include "core/task.h"
#include "domain/discovery/session_index.h"

namespace vessa {

class HostSessionIndexes;
class SerialWorker;

class SessionIndexStore {
 public:
  // Files go below `applicationSupportDirectory`/agent_raw.
  explicit SessionIndexStore(std::filesystem::path applicationSupportDirectory);
  ~SessionIndexStore();
  SessionIndexStore(const SessionIndexStore&) = delete;
  SessionIndexStore& operator=(const SessionIndexStore&) = delete;

  // The host's file, relative to the application-support directory.
  static std::filesystem::path relativePathOf(std::string_view hostId);
  // Files longer than this are read as their tail, which does not decode.
  static constexpr std::size_t kMaxDocumentBytes = 67108864;

  // The project's index as last stored for exactly this scope, else none.
  // A missing, damaged or other-version file reads as holding nothing.
  Task<SessionIndexPtr> read(std::string hostId, std::string projectPath, std::vector<std::string> scope);
  // Keeps the index and rewrites the host's file (0600, atomically). Writes
  // run in call order, each storing every project known at its call. Never
  // fails: a failed write is logged, and the next one stores everything.
  Task<void> write(std::string hostId, std::string projectPath, SessionIndexPtr index,
                   std::vector<std::string> scope);

 private:
  Future<std::shared_ptr<HostSessionIndexes>> load(const std::string& hostId);

  std::filesystem::path base_;
  // Per host, the one read of its file; the loaded value is the live map.
  std::map<std::string, Future<std::shared_ptr<HostSessionIndexes>>> loads_;
  std::unique_ptr<SerialWorker> files_;
};

}  // namespace vessa
