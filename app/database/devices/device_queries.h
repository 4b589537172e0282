#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/text/json.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/devices.h"

namespace vessa {

class AppDatabase;

// The account's device list. Every operation waits for readiness.
class DeviceQueries {
 public:
  // Brings the table in line with a pulled device list, in one transaction:
  // with `clearFirst` every row goes first; each record that differs from its
  // stored row is upserted (its local columns and created_at kept, and its
  // setup state when it carries none); then, when `keep` is not empty, the
  // rows of installations outside it go, whatever their user. A malformed
  // record fails the whole call before anything is written. An unchanged
  // list writes nothing.
  Task<void> reconcileDevices(std::set<std::string> keep, std::vector<Json> records, bool clearFirst);
  // Newest last_seen_at first; rows without one last.
  Task<std::vector<AccountDeviceRow>> currentDevices();
  // The same list after readiness, again after every change of the table.
  Stream<std::vector<AccountDeviceRow>> watchDevices();
  // Deletes every devices row, of every user.
  Task<void> clearDevices();
  // On every row of that installation, whatever its user; nothing else changes.
  Task<void> setDeviceScreenAccessDefault(std::string installationId, std::optional<bool> value);

 private:
  friend class AppDatabase;  // the only class that derives from this
  DeviceQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa
