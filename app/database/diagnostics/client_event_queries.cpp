#include "database/diagnostics/client_event_queries.h"

#include "core/text/json.h"
#include "database/app_database.h"

namespace vessa {

namespace {

constexpr std::int64_t kBatchLimit = 500;

}  // namespace

AppDatabase& ClientEventQueries::database() { return static_cast<AppDatabase&>(*this); }

Task<std::int64_t> ClientEventQueries::enqueueClientEvent(Instant clientTs, std::string flowId, std::string name,
                                                          std::string propsJson) {
  co_await database().ready();
  auto row = ClientEventQueueCompanion::insert(std::move(name), std::move(propsJson), clientTs, std::move(flowId));
  co_return co_await database().store().insert(database().clientEventQueue(), row);
}

Task<std::vector<ClientEventQueueData>> ClientEventQueries::clientEventBatch() {
  co_await database().ready();
  Query oldestFirst;
  oldestFirst.orderBy = "id ASC";
  oldestFirst.limit = kBatchLimit;
  co_return co_await database().store().select(database().clientEventQueue(), std::move(oldestFirst));
}

Task<void> ClientEventQueries::deleteClientEvents(std::vector<std::int64_t> ids) {
  if (ids.empty()) co_return;
  co_await database().ready();
  // The ids go in as one JSON list, so the statement binds one parameter
  // however many there are (SQLite caps the parameters of a statement).
  Query listed;
  listed.where = "id IN (SELECT value FROM json_each(?))";
  listed.params.emplace_back(toJsonText(Json(ids)));
  co_await database().store().deleteWhere(database().clientEventQueue(), std::move(listed));
}

}  // namespace vessa
