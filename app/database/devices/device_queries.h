#pragma once

#include "core/task.h"

namespace vessa {

class AppDatabase;

// The account's device list.
class DeviceQueries {
 public:
  // Deletes every devices row, of every user. Waits for readiness.
  Task<void> clearDevices();

 private:
  friend class AppDatabase;  // the only class that derives from this
  DeviceQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa
