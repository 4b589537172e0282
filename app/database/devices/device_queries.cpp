#include "database/app_database.h"

namespace vessa {

Task<void> AppDatabase::clearDevices() {
  co_await ready_;
  Query everyRow;
  co_await store_->deleteWhere(devices(), std::move(everyRow));
}

}  // namespace vessa
