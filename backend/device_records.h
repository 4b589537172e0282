#pragma once

// What the device and device-sealing functions share: the device row and its
// JSON form, the binding of a session to one installation, and the account's
// seal recipients and their epoch.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"

namespace vessa::backend {

// The caller's session row: when it started and the installation it reports
// for, once it has reported.
struct CallerSession {
  std::int64_t createdAt = 0;
  std::optional<std::string> installationId;
};
CallerSession callerSession(Backend& backend, const Caller& caller);

// A device of the user, retired ones included, with the computed column
// session_alive (its bound session exists and is not revoked).
std::optional<ResultRow> findDevice(Backend& backend, const std::string& userId, const std::string& installationId);
// The user's devices that are not retired, by installation id.
std::vector<ResultRow> accountDevices(Backend& backend, const std::string& userId);
bool isRetired(const ResultRow& device);

// The record every device list answers with, and the stub of the downlink
// for a device unchanged since the client's cursor.
Json deviceRecord(const ResultRow& device);
Json deviceStub(const ResultRow& device);

// "Linux device" and the like: what a sealed account shows instead of the
// name the user gave.
std::string genericDeviceName(std::string_view platform);

// "dual" until the account switches to "sealed_only".
std::string accountSealMode(Backend& backend, const std::string& userId);
std::int64_t recipientEpoch(Backend& backend, const std::string& userId);
// The recipient set changed: every envelope sealed before is stale.
std::int64_t advanceRecipientEpoch(Backend& backend, const std::string& userId);
// Forgets the installation's seal recipients; the epoch moves when any went.
void dropSealRecipients(Backend& backend, const std::string& userId, const std::string& installationId);

// Tells the user's other devices to pull their device list again.
void notifyDevicesChanged(Backend& backend, const std::string& userId);

}  // namespace vessa::backend
