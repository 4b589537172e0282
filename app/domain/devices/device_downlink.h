#pragma once

// How a pulled device list is read: deltas of stubs against the records
// already held, which devices are revoked, which rows the table keeps and
// which keys may log in here.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

struct DeviceDownlinkList {
  std::vector<Json> devices;
  // A stub named a device whose full record is not held: the list cannot be
  // trusted and must be fetched whole.
  bool incomplete = false;
};

// Walks the answer of list_account_devices_downlink in order. A full record
// replaces the held one; a stub takes revoked_at, session_alive and
// updated_at over the held record. Devices the answer does not name leave
// `held`.
DeviceDownlinkList assembleDeviceDownlinkList(const Json& answer, std::map<std::string, Json>& held);

// The installation id of a record, when it has a text one.
std::optional<std::string> deviceInstallationId(const Json& record);
bool deviceRevoked(const Json& record);
// Not revoked, and its sign-in session has not ended.
bool deviceActive(const Json& record);
std::set<std::string> revokedDeviceIds(const std::vector<Json>& devices);

// The rows the devices table keeps: revoked devices stay, devices whose
// session ended without a revocation go.
std::vector<Json> deviceTableRows(const std::vector<Json>& devices);

// Any row still carrying a plain SSH login or a name that is not a platform
// placeholder.
bool deviceRowsHavePlaintextLeftovers(const std::vector<Json>& rows);

// A revocation older than the current sign-in's verified code was undone
// by signing in again.
bool revocationIsStale(const std::optional<Instant>& revokedAt, const std::optional<Instant>& signedInAt);

}  // namespace vessa
