/*
 * Builds the statements for the outbox table and runs them on the store of the AppDatabase that
 * this object is part of.
 */
#include "database/agent_control/send_outbox_queries.h"

#include <utility>

#include "database/app_database.h"
#include "database/row_queries.h"

namespace vessa {

// The cast holds because the private constructor lets only AppDatabase, a friend, derive from this
// class.
AppDatabase& SendOutboxQueries::database() { return static_cast<AppDatabase&>(*this); }

Task<void> SendOutboxQueries::upsertLocalSendOutbox(std::string agent, std::string attemptsJson, std::string hostId,
                                                    std::string sessionId, std::int64_t updatedAtMs) {
  // The row takes host before agent, unlike this method's parameters; all are strings, so the
  // compiler would not notice a swap.
  auto row = LocalSendOutboxCompanion::insert(std::move(hostId), std::move(agent), std::move(sessionId),
                                              std::move(attemptsJson), updatedAtMs);
  co_await database().store().insert(database().localSendOutbox(), row, InsertMode::insertOrUpdate);
}

Task<std::int64_t> SendOutboxQueries::deleteLocalSendOutbox(std::string agent, std::string hostId,
                                                            std::string sessionId) {
  // The values fill the question marks in order, so both lists must change together.
  auto key = matching("host_id = ? AND agent = ? AND session_id = ?",
                      {SqlValue(std::move(hostId)), SqlValue(std::move(agent)), SqlValue(std::move(sessionId))});
  co_return co_await database().store().deleteWhere(database().localSendOutbox(), std::move(key));
}

Task<std::vector<LocalSendOutboxData>> SendOutboxQueries::localSendOutboxRows() {
  co_return co_await database().store().select(database().localSendOutbox());
}

}  // namespace vessa
