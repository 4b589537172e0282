/*
 * Merges a pulled list of JSON device records into the devices table, and serves reads, a live
 * view and small edits of it. The merge parses the records, loads the stored rows of the users
 * they name, and writes just those that matchesStoredRow finds different, so without clearFirst an
 * unchanged pull does not even move updated_at. matchesStoredRow and upsertOf work as a pair: a
 * synced column has to appear in both, or a change in it is either missed or written again on each
 * pull. The store itself comes from AppDatabase, which derives from this class.
 */
#include "database/devices/device_queries.h"

#include <map>

#include "core/async/event_loop.h"
#include "database/after_ready.h"
#include "database/app_database.h"
#include "domain/devices/account_device_record.h"

namespace vessa {
namespace {

using namespace column_codec;

// Stored times are whole seconds, so two instants in one second are equal.
bool sameStoredInstant(const std::optional<Instant>& a, const std::optional<Instant>& b) {
  // Two absent times match; one absent and one present do not, so a first sighting or a new
  // revocation counts as a change.
  if (!a || !b) return !a && !b;
  return write(*a) == write(*b);
}

// Decides whether a record needs writing. created_at and updated_at take no part: the upsert
// leaves the first alone on an existing row, and the second is the merge time, which would make
// unchanged rows look different. A record without a setup state matches whatever state is stored.
bool matchesStoredRow(const AccountDeviceRecord& record, const AccountDeviceRow& row) {
  return record.name == row.name && record.platform == row.platform && record.appBuild == row.appBuild &&
         record.dataRoute == row.dataRoute && record.dataRouteMinBuild == row.dataRouteMinBuild &&
         record.publicKey == row.publicKey && record.canHost == row.canHost && record.sshUsername == row.sshUsername &&
         record.sshPort == row.sshPort && record.deviceSemanticsSealed == row.deviceSemanticsSealed &&
         record.deviceSemanticsRevision == row.deviceSemanticsRevision &&
         sameStoredInstant(record.lastSeenAt, row.lastSeenAt) &&
         (!record.setupState || record.setupState == row.setupState) &&
         record.screenAccessDefault == row.screenAccessDefault &&
         record.reachableEndpoints == row.reachableEndpoints && record.sessionId == row.sessionId &&
         sameStoredInstant(record.revokedAt, row.revokedAt);
}

struct Upsert {
  std::string sql;
  std::vector<SqlValue> params;
};

// Builds one statement that inserts the device or, when its user_id and installation_id pair
// exists, updates that row. A single column list drives the names, the slots, the update clause
// and the parameters, so they stay in step when a column is added. Column names are literals
// spliced into the SQL; values travel as bound parameters.
Upsert upsertOf(const AccountDeviceRecord& record, const Instant& mergedAt) {
  std::vector<std::pair<const char*, SqlValue>> columns = {
      {"name", write(record.name)},
      {"platform", write(record.platform)},
      {"app_build", write(record.appBuild)},
      {"data_route", write(record.dataRoute)},
      {"data_route_min_build", write(record.dataRouteMinBuild)},
      {"public_key", write(record.publicKey)},
      {"can_host", write(record.canHost)},
      {"ssh_username", write(record.sshUsername)},
      {"ssh_port", write(record.sshPort)},
      {"device_semantics_sealed", write(record.deviceSemanticsSealed)},
      {"device_semantics_revision", write(record.deviceSemanticsRevision)},
      {"last_seen_at", write(record.lastSeenAt)},
      {"screen_access_default", write(record.screenAccessDefault)},
      {"reachable_endpoints", write(record.reachableEndpoints)},
      {"session_id", write(record.sessionId)},
      {"revoked_at", write(record.revokedAt)},
      {"updated_at", write(mergedAt)},
  };
  // Left out of the statement when the record has none, so the update branch does not touch the
  // stored state.
  if (record.setupState) columns.emplace_back("setup_state", write(record.setupState));
  Upsert upsert;
  std::string names = "user_id, installation_id, created_at";
  std::string slots = "?, ?, ?";
  std::string updates;
  // These three must come first, to match the first three slots. They are absent from the update
  // clause, so created_at counts only for a new row, where the merge time stands in if the record
  // has none.
  upsert.params = {write(record.userId), write(record.installationId), write(record.createdAt.value_or(mergedAt))};
  for (auto& [name, value] : columns) {
    names += std::string(", ") + name;
    slots += ", ?";
    // For name this gives "name = excluded.name", where excluded is SQLite's term for the row the
    // insert tried to add.
    updates += std::string(updates.empty() ? "" : ", ") + name + " = excluded." + name;
    upsert.params.push_back(std::move(value));
  }
  upsert.sql = "INSERT INTO devices (" + names + ") VALUES (" + slots +
               ") ON CONFLICT (user_id, installation_id) DO UPDATE SET " + updates;
  return upsert;
}

// The IS NULL term is 0 for a device with a time and 1 for one without, so it puts the latter last
// before times are compared.
Query newestSeenFirst() {
  Query query;
  query.orderBy = "last_seen_at IS NULL, last_seen_at DESC";
  return query;
}

}  // namespace

AppDatabase& DeviceQueries::database() { return static_cast<AppDatabase&>(*this); }

Task<void> DeviceQueries::reconcileDevices(std::set<std::string> keep, std::vector<Json> records, bool clearFirst) {
  std::vector<AccountDeviceRecord> devices;
  devices.reserve(records.size());
  for (const auto& record : records) devices.push_back(readAccountDeviceRecord(record));
  co_await database().ready();
  const Instant mergedAt = EventLoop::current().clock().now().toUtc();
  auto& store = database().store();
  const auto& table = database().devices();
  // Captures by reference: the devices, keep and mergedAt live in this coroutine's frame, which
  // stays suspended at the co_await below until the transaction ends.
  auto body = [&]() -> Task<void> {
    // Runs ahead of the read, so the map below comes out empty and each record is written, even
    // one equal to its former row.
    if (clearFirst) {
      Query everyRow;
      co_await store.deleteWhere(table, std::move(everyRow));
    }
    // One read per user, not per record.
    std::map<std::pair<std::string, std::string>, AccountDeviceRow> stored;
    std::set<std::string> users;
    for (const auto& device : devices) users.insert(device.userId);
    for (const auto& user : users) {
      Query ofUser;
      ofUser.where = "user_id = ?";
      ofUser.params = {SqlValue(user)};
      auto rows = co_await store.select(table, std::move(ofUser));
      for (auto& row : rows) {
        auto key = std::make_pair(row.userId, row.installationId);
        stored.emplace(std::move(key), std::move(row));
      }
    }
    for (const auto& device : devices) {
      auto found = stored.find({device.userId, device.installationId});
      if (found != stored.end() && matchesStoredRow(device, found->second)) continue;
      auto upsert = upsertOf(device, mergedAt);
      std::vector<std::string> touched = {"devices"};
      co_await store.customStatement(std::move(upsert.sql), std::move(upsert.params), std::move(touched));
    }
    // SQLite takes NOT IN () as true for each row, so without this return an empty set would
    // delete the whole table.
    if (keep.empty()) co_return;
    std::string slots;
    Query outside;
    for (const auto& id : keep) {
      // For two kept ids the condition becomes installation_id NOT IN (?, ?), with the ids bound
      // in the same order.
      slots += slots.empty() ? "?" : ", ?";
      outside.params.emplace_back(id);
    }
    outside.where = "installation_id NOT IN (" + slots + ")";
    co_await store.deleteWhere(table, std::move(outside));
  };
  co_await store.transaction(std::move(body));
}

Task<std::vector<AccountDeviceRow>> DeviceQueries::currentDevices() {
  co_await database().ready();
  co_return co_await database().store().select(database().devices(), newestSeenFirst());
}

Stream<std::vector<AccountDeviceRow>> DeviceQueries::watchDevices() {
  auto rows = database().store().watch(database().devices(), newestSeenFirst());
  return afterReady(database().ready(), std::move(rows));
}

Task<void> DeviceQueries::clearDevices() {
  co_await database().ready();
  Query everyRow;
  co_await database().store().deleteWhere(database().devices(), std::move(everyRow));
}

Task<void> DeviceQueries::setDeviceScreenAccessDefault(std::string installationId, std::optional<bool> value) {
  co_await database().ready();
  DevicesCompanion change;
  change.screenAccessDefault = value;
  Query ofInstallation;
  ofInstallation.where = "installation_id = ?";
  ofInstallation.params = {SqlValue(std::move(installationId))};
  co_await database().store().update(database().devices(), change, std::move(ofInstallation));
}

}  // namespace vessa
