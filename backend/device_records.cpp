/*
 * Reads device, session and seal-state rows from the store and turns device rows into the JSON
 * that clients get. Both device queries build on one SELECT, so their rows carry the computed
 * session_alive column that deviceRecord reads, and deviceStub cuts its few fields from that full
 * record. The seal functions work on one account_seal_state row per account, where a missing row
 * stands for mode "dual" and epoch 0. Dropping recipients moves that epoch on by itself, but
 * telling the devices is a separate call.
 */
#include "backend/device_records.h"

#include <array>
#include <utility>

#include "backend/realtime_notices.h"
#include "backend/stored_values.h"
#include "core/text/ascii_text.h"

namespace vessa::backend {

namespace {

// session_alive is computed rather than stored, so that a sign-out anywhere
// shows in the next list without touching the device row.
constexpr const char* kDeviceSelect =
    "SELECT d.*, (s.id IS NOT NULL AND s.revoked_at IS NULL) AS session_alive "
    "FROM devices d LEFT JOIN sessions s ON s.id = d.session_id ";

// No value becomes JSON null, so the field is still present in the record instead of being left
// out.
Json textOrNull(const ResultRow& row, std::string_view column) {
  const auto text = textOf(row, column);
  return text ? Json(*text) : Json(nullptr);
}

// Keeps a stored 0 apart from no value: the first stays the number 0, the second becomes null.
Json integerOrNull(const ResultRow& row, std::string_view column) {
  const auto number = integerOf(row, column);
  return number ? Json(*number) : Json(nullptr);
}

// Has three answers: null for no value, false for 0 and true for any other number, so a flag
// nobody set is not mistaken for one turned off.
Json flagOrNull(const ResultRow& row, std::string_view column) {
  const auto flag = integerOf(row, column);
  return flag ? Json(*flag != 0) : Json(nullptr);
}

}  // namespace

CallerSession callerSession(Backend& backend, const Caller& caller) {
  const auto row =
      backend.store().selectOne("SELECT created_at, installation_id FROM sessions WHERE id = ?", {caller.sessionId});
  // requireCaller has seen the row; it cannot vanish within the request.
  if (!row) throw raisedAs("session_revoked", "session_revoked");
  return CallerSession{integerOf(*row, "created_at").value_or(0), textOf(*row, "installation_id")};
}

// The shared select ends in a space, so the WHERE clause can be appended as it is. Its LEFT JOIN
// keeps a device that has no session row; session_alive is then 0. Retired rows are not filtered
// out here, so a caller that minds them has to ask isRetired.
std::optional<ResultRow> findDevice(Backend& backend, const std::string& userId, const std::string& installationId) {
  return backend.store().selectOne(std::string(kDeviceSelect) + "WHERE d.user_id = ? AND d.installation_id = ?",
                                   {userId, installationId});
}

// Only retired_at takes a device off this list; one with revoked_at set stays on it.
std::vector<ResultRow> accountDevices(Backend& backend, const std::string& userId) {
  return backend.store().select(
      std::string(kDeviceSelect) + "WHERE d.user_id = ? AND d.retired_at IS NULL ORDER BY d.installation_id", {userId});
}

// The presence of a time is what counts, not its value: a retired_at of 0 is retired too.
bool isRetired(const ResultRow& device) { return integerOf(device, "retired_at").has_value(); }

// Needs a row from findDevice or accountDevices, since session_alive is not a column of the
// devices table.
Json deviceRecord(const ResultRow& device) {
  Json record = Json::object();
  record["installation_id"] = textOrNull(device, "installation_id");
  record["user_id"] = textOrNull(device, "user_id");
  record["name"] = textOrNull(device, "name");
  record["platform"] = textOrNull(device, "platform");
  record["app_build"] = integerOrNull(device, "app_build");
  record["public_key"] = textOrNull(device, "public_key");
  // Unlike screen_access_default, which may be null, this flag is always a boolean: no value reads
  // as false.
  record["can_host"] = integerOf(device, "can_host").value_or(0) != 0;
  record["ssh_username"] = textOrNull(device, "ssh_username");
  record["ssh_port"] = integerOrNull(device, "ssh_port");
  record["device_semantics_sealed"] = storedJson(textOf(device, "device_semantics_sealed"));
  record["device_semantics_revision"] = integerOf(device, "device_semantics_revision").value_or(0);
  record["last_seen_at"] = storedTime(integerOf(device, "last_seen_at"));
  record["setup_state"] = storedJson(textOf(device, "setup_state"));
  record["screen_access_default"] = flagOrNull(device, "screen_access_default");
  record["reachable_endpoints"] = storedJson(textOf(device, "reachable_endpoints"));
  record["session_id"] = textOrNull(device, "session_id");
  record["created_at"] = storedTime(integerOf(device, "created_at"));
  record["data_route"] = textOrNull(device, "data_route");
  record["data_route_min_build"] = integerOrNull(device, "data_route_min_build");
  record["revoked_at"] = storedTime(integerOf(device, "revoked_at"));
  record["session_alive"] = integerOf(device, "session_alive").value_or(0) != 0;
  record["updated_at"] = storedTime(integerOf(device, "updated_at"));
  return record;
}

// Goes through deviceRecord so that the shared fields have the same form in a stub and in a full
// record. The values are moved out of a local record that is dropped afterwards.
Json deviceStub(const ResultRow& device) {
  Json record = deviceRecord(device);
  return Json{{"installation_id", std::move(record["installation_id"])},
              {"downlink_stub", true},
              {"revoked_at", std::move(record["revoked_at"])},
              {"session_alive", std::move(record["session_alive"])},
              {"updated_at", std::move(record["updated_at"])}};
}

std::string genericDeviceName(std::string_view platform) {
  // The array size must match the number of rows. A spare slot would have an empty key, which an
  // empty platform would match, giving an empty name instead of "Device".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kNames = {{
      {"macos", "macOS device"},
      {"darwin", "macOS device"},
      {"android", "Android device"},
      {"ios", "iOS device"},
      {"windows", "Windows device"},
      {"linux", "Linux device"},
      {"web", "Web device"},
  }};
  // Folding first makes the match ignore ASCII case: "Darwin" becomes "darwin" and gives "macOS
  // device". A platform not in the table, such as "freebsd", falls through to "Device".
  const std::string folded = lowerCaseAscii(platform);
  for (const auto& [key, name] : kNames) {
    if (folded == key) return std::string(name);
  }
  return "Device";
}

std::string accountSealMode(Backend& backend, const std::string& userId) {
  const auto row = backend.store().selectOne("SELECT mode FROM account_seal_state WHERE user_id = ?", {userId});
  // A row may exist just because the epoch was advanced, so a row without a mode also reads as
  // "dual".
  return row ? textOf(*row, "mode").value_or("dual") : "dual";
}

std::int64_t recipientEpoch(Backend& backend, const std::string& userId) {
  const auto row =
      backend.store().selectOne("SELECT recipient_epoch FROM account_seal_state WHERE user_id = ?", {userId});
  return row ? integerOf(*row, "recipient_epoch").value_or(0) : 0;
}

// Inserts the row at 1 or adds 1 in a single statement, then reads the result back. An account
// without a row counts as epoch 0, so its first advance gives 1 and the next gives 2.
std::int64_t advanceRecipientEpoch(Backend& backend, const std::string& userId) {
  backend.store().execute(
      "INSERT INTO account_seal_state (user_id, recipient_epoch) VALUES (?, 1) "
      "ON CONFLICT(user_id) DO UPDATE SET recipient_epoch = recipient_epoch + 1",
      {userId});
  return recipientEpoch(backend, userId);
}

void dropSealRecipients(Backend& backend, const std::string& userId, const std::string& installationId) {
  const auto dropped = backend.store().execute(
      "DELETE FROM device_seal_recipients WHERE user_id = ? AND installation_id = ?", {userId, installationId});
  // Deleting nothing leaves the epoch alone, so a second call for the same installation does not
  // make envelopes stale again.
  if (dropped.changes > 0) advanceRecipientEpoch(backend, userId);
}

void notifyDevicesChanged(Backend& backend, const std::string& userId) {
  backend.realtime().userChanged(userId, "downlink");
}

}  // namespace vessa::backend
