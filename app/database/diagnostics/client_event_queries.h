#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/async/task.h"
#include "database/tables/client_event_queue.h"

namespace vessa {

class AppDatabase;

// The client event queue: a first-in, first-out outbox in id order, which
// SQLite never reuses.
class ClientEventQueries {
 public:
  // Appends one event; returns its id. Waits for readiness.
  Task<std::int64_t> enqueueClientEvent(Instant clientTs, std::string flowId, std::string name,
                                        std::string propsJson);
  // The oldest events, at most 500, oldest first. Waits for readiness.
  Task<std::vector<ClientEventQueueData>> clientEventBatch();
  // Removes exactly these events; ids already gone are ignored. Waits for
  // readiness only when there is something to delete.
  Task<void> deleteClientEvents(std::vector<std::int64_t> ids);

 private:
  friend class AppDatabase;  // the only class that derives from this
  ClientEventQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa
