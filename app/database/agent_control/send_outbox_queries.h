#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "database/tables/local_send_outbox.h"

namespace vessa {

class AppDatabase;

// Prompts not yet delivered to their agent, one row of attempts per session
// (host, agent name, storage session id), so they survive a restart. Single
// statements that do not wait for readiness: the outbox calls them only
// once the store is open.
class SendOutboxQueries {
 public:
  // Replaces the session's row whole.
  Task<void> upsertLocalSendOutbox(std::string agent, std::string attemptsJson, std::string hostId,
                                   std::string sessionId, std::int64_t updatedAtMs);
  // Answers how many rows went; none for a session without a row.
  Task<std::int64_t> deleteLocalSendOutbox(std::string agent, std::string hostId, std::string sessionId);
  Task<std::vector<LocalSendOutboxData>> localSendOutboxRows();

 private:
  friend class AppDatabase;  // the only class that derives from this
  SendOutboxQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa
