#include "database/devices/device_queries.h"

#include "database/app_database.h"

namespace vessa {

AppDatabase& DeviceQueries::database() { return static_cast<AppDatabase&>(*this); }

Task<void> DeviceQueries::clearDevices() {
  co_await database().ready();
  Query everyRow;
  co_await database().store().deleteWhere(database().devices(), std::move(everyRow));
}

}  // namespace vessa
