#include "core/json.h"
#include "database/app_database.h"

namespace vessa {

namespace {

constexpr std::int64_t kBatchLimit = 500;

}  // namespace

Task<std::int64_t> AppDatabase::enqueueClientEvent(Instant clientTs, std::string flowId, std::string name,
                                                   std::string propsJson) {
  co_await ready_;
  auto row = ClientEventQueueCompanion::insert(std::move(name), std::move(propsJson), clientTs, std::move(flowId));
  co_return co_await store_->insert(clientEventQueue(), row);
}

Task<std::vector<ClientEventQueueData>> AppDatabase::clientEventBatch() {
  co_await ready_;
  Query oldestFirst;
  oldestFirst.orderBy = "id ASC";
  oldestFirst.limit = kBatchLimit;
  co_return co_await store_->select(clientEventQueue(), std::move(oldestFirst));
}

Task<void> AppDatabase::deleteClientEvents(std::vector<std::int64_t> ids) {
  if (ids.empty()) co_return;
  co_await ready_;
  // The ids go in as one JSON list, so the statement binds one parameter
  // however many there are (SQLite caps the parameters of a statement).
  Query listed;
  listed.where = "id IN (SELECT value FROM json_each(?))";
  listed.params.emplace_back(toJsonText(Json(ids)));
  co_await store_->deleteWhere(clientEventQueue(), std::move(listed));
}

}  // namespace vessa
