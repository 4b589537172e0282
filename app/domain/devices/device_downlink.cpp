/*
 * Resolves a device answer into full records and then filters and classifies them.
 * assembleDeviceDownlinkList fills stubs from the caller's held map, which carries full records
 * from one call to the next; the other functions leave their inputs unchanged. Flags count only as
 * real booleans, so a missing or wrongly typed session_alive does not mark a session as ended.
 */
#include "domain/devices/device_downlink.h"

#include <algorithm>
#include <utility>

#include "domain/devices/account_device_record.h"

namespace vessa {
namespace {

bool isTrue(const Json& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_boolean() && found->get<bool>();
}

bool isFalse(const Json& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_boolean() && !found->get<bool>();
}

}  // namespace

std::optional<std::string> deviceInstallationId(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  const auto found = record.find("installation_id");
  if (found == record.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool deviceRevoked(const Json& record) {
  if (!record.is_object()) return false;
  const auto found = record.find("revoked_at");
  return found != record.end() && !found->is_null();
}

bool deviceActive(const Json& record) { return !deviceRevoked(record) && !isFalse(record, "session_alive"); }

DeviceDownlinkList assembleDeviceDownlinkList(const Json& answer, std::map<std::string, Json>& held) {
  DeviceDownlinkList list;
  std::set<std::string> named;
  if (answer.is_array()) {
    for (const auto& record : answer) {
      const auto id = deviceInstallationId(record);
      if (!id) continue;
      // Stubs are named too, even when nothing is held for them, so the sweep at the end keeps the
      // full record that a later stub will need.
      named.insert(*id);
      if (!isTrue(record, "downlink_stub")) {
        held[*id] = record;
        list.devices.push_back(record);
        continue;
      }
      const auto cached = held.find(*id);
      if (cached == held.end()) {
        list.incomplete = true;
        continue;
      }
      // Works on a copy: the held record keeps its own values, and the next stub is laid over
      // those again.
      Json merged = cached->second;
      for (const char* key : {"revoked_at", "session_alive", "updated_at"}) {
        const auto value = record.find(key);
        // A key the stub omits becomes null instead of keeping the held value, so a held
        // revoked_at does not outlive a stub without one.
        merged[key] = value == record.end() ? Json(nullptr) : *value;
      }
      list.devices.push_back(std::move(merged));
    }
  }
  std::erase_if(held, [&](const auto& entry) { return !named.contains(entry.first); });
  return list;
}

std::set<std::string> revokedDeviceIds(const std::vector<Json>& devices) {
  std::set<std::string> ids;
  for (const auto& device : devices) {
    if (!deviceRevoked(device)) continue;
    if (auto id = deviceInstallationId(device)) ids.insert(std::move(*id));
  }
  return ids;
}

std::vector<Json> deviceTableRows(const std::vector<Json>& devices) {
  std::vector<Json> rows;
  rows.reserve(devices.size());
  for (const auto& device : devices) {
    // Revocation is tested first: a revoked device with session_alive false stays, while an
    // unrevoked one with the same flag goes.
    if (!deviceRevoked(device) && isFalse(device, "session_alive")) continue;
    rows.push_back(device);
  }
  return rows;
}

bool deviceRowsHavePlaintextLeftovers(const std::vector<Json>& rows) {
  static const std::set<std::string, std::less<>> generic = [] {
    std::set<std::string, std::less<>> names;
    for (const char* platform : {"macos", "android", "ios", "windows", "linux", "web", ""}) {
      names.insert(devicePlaceholderName(platform));
    }
    return names;
  }();
  return std::any_of(rows.begin(), rows.end(), [](const Json& row) {
    if (!row.is_object()) return false;
    // Only null or absence counts as cleared here; a port of 0 still makes the row a leftover.
    for (const char* key : {"ssh_username", "ssh_port"}) {
      if (const auto found = row.find(key); found != row.end() && !found->is_null()) return true;
    }
    const auto name = row.find("name");
    return name != row.end() && name->is_string() && !name->get<std::string>().empty() &&
           !generic.contains(name->get<std::string>());
  });
}

// False when either time is unknown. Equal times are not stale: revoked at 1000 and signed in at
// 1001 gives true, 1000 and 1000 gives false.
bool revocationIsStale(const std::optional<Instant>& revokedAt, const std::optional<Instant>& signedInAt) {
  return revokedAt && signedInAt && revokedAt->microsecondsSinceEpoch() < signedInAt->microsecondsSinceEpoch();
}

}  // namespace vessa
