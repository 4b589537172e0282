// Server time and device functions.
#include <set>

#include "backend/auth_core.h"
#include "backend/device_records.h"
#include "backend/realtime_notices.h"
#include "backend/rpc_params.h"
#include "core/base/errors.h"

namespace vessa::backend {

namespace {

// These limits count bytes of the JSON text as the server serializes it, not of what the client
// sent. The refusal messages below spell the same sizes out as literals, 16 KiB, 8 KiB and 8
// endpoints, so a changed limit needs its message changed too.
constexpr std::size_t kSetupStateLimit = 16 * 1024;
constexpr std::size_t kConnectionHealthLimit = 8 * 1024;
constexpr std::size_t kEndpointLimit = 8;
// Counted in bytes, since RpcParams::identifier compares the string's size.
constexpr std::size_t kIdentifierLimit = 128;

// The terminal answers that sign a client out: the device was removed from
// the account, or a newer sign-in on the same installation took it over.
void refuseRetired(const ResultRow& device) {
  if (isRetired(device)) throw raisedAs("device_retired", "device_retired");
}

// The device row names the session that last reported it. A caller with another session is refused
// only if that session is still unrevoked and was created later. With the bound session created at
// 200, a caller from 100 is refused, while a caller from 300, or one of equal age, passes and can
// take the row over through reportDevice. A row with no bound session refuses nobody.
void refuseSuperseded(Backend& backend, const Caller& caller, const CallerSession& session, const ResultRow& device) {
  const auto bound = textOf(device, "session_id");
  if (!bound || *bound == caller.sessionId) return;
  const auto other = backend.store().selectOne(
      "SELECT created_at FROM sessions WHERE id = ? AND user_id = ? AND revoked_at IS NULL", {*bound, caller.userId});
  if (other && integerOf(*other, "created_at").value_or(0) > session.createdAt) {
    throw raisedAs("session_superseded", "session superseded");
  }
}

// The setup state as stored text, within its limits; none keeps the stored
// one.
std::optional<std::string> checkedSetupState(const RpcParams& params) {
  const Json& state = params.value("device_setup_state");
  if (state.is_null()) return std::nullopt;
  if (!state.is_object()) throw raised("device_setup_state must be an object", "23514");
  // The nested part has its own limit, checked before the whole: a 9 KiB connection_health is
  // refused even though the full state would fit in 16 KiB.
  if (const auto health = state.find("connection_health"); health != state.end()) {
    if (!health->is_object()) throw raised("connection_health must be an object", "23514");
    if (toJsonText(*health).size() > kConnectionHealthLimit) {
      throw raised("connection_health exceeds 8 KiB", "23514");
    }
  }
  // The text that is measured is the very text that gets stored.
  std::string text = toJsonText(state);
  if (text.size() > kSetupStateLimit) throw raised("device_setup_state exceeds 16 KiB", "23514");
  return text;
}

// One report_device call after its types and ranges have been checked. An empty optional means the
// client sent nothing or null, and the upsert in reportDevice decides for each column whether that
// clears the stored value or keeps it.
struct DeviceReport {
  std::string installationId;
  std::optional<std::string> name;
  std::optional<std::string> platform;
  std::optional<std::string> publicKey;
  bool canHost = false;
  std::optional<std::string> sshUsername;
  std::optional<std::int64_t> sshPort;
  std::optional<std::string> setupState;
  std::optional<std::int64_t> appBuild;
  std::optional<std::string> pushToken;
  std::optional<std::string> pushProvider;
};

// Throws on the first parameter that does not fit, before the database is touched. Only the
// installation id is required, and a missing can_host counts as false. Integers must be real JSON
// integers here, so a port sent as 22.0 is refused.
DeviceReport readReport(const Json& json) {
  constexpr auto kWholeOnly = RpcParams::WholeFloats::refused;
  const RpcParams params(json);
  DeviceReport report;
  report.installationId = params.identifier("device_installation_id", kIdentifierLimit);
  report.name = params.optionalText("device_name");
  report.platform = params.optionalText("device_platform");
  report.publicKey = params.optionalText("device_public_key");
  report.canHost = params.optionalFlag("device_can_host").value_or(false);
  report.sshUsername = params.optionalText("device_ssh_username");
  report.sshPort = params.optionalInteger("device_ssh_port", kWholeOnly);
  // An absent port is fine, but one that is present must be 1 to 65535.
  if (report.sshPort && (*report.sshPort < 1 || *report.sshPort > 65535)) params.invalid("device_ssh_port");
  report.appBuild = params.optionalInteger("device_app_build", kWholeOnly);
  report.pushToken = params.optionalText("device_push_token");
  report.pushProvider = params.optionalText("device_push_provider");
  report.setupState = checkedSetupState(params);
  return report;
}

// Creates or refreshes the caller's device row and binds session and installation to each other.
// The refusals run before any write, so a stale client can neither revive a device nor overwrite
// what a newer session reported.
Json reportDevice(Backend& backend, const Caller& caller, const Json& params, const ApiRequest&) {
  DeviceReport report = readReport(params);
  const CallerSession session = callerSession(backend, caller);
  const auto existing = findDevice(backend, caller.userId, report.installationId);
  // Retirement is checked first because it is final: no later sign-in gets past it.
  if (existing) refuseRetired(*existing);
  // A session belongs to one installation once it has reported. It may repeat that id but not
  // switch to another; a session that has not reported yet has no id and passes.
  if (session.installationId && *session.installationId != report.installationId) {
    throw raisedAs("session_installation_conflict", "session_installation_conflict");
  }
  if (existing) {
    // Both checks compare session ages. For a device revoked at 150, a session created at 100 or
    // at exactly 150 is refused, and one created at 160 goes on to the upsert, which clears
    // revoked_at.
    refuseSuperseded(backend, caller, session, *existing);
    // A sign-in after the revocation restores the device; the session that
    // was current when it was revoked stays signed out.
    if (const auto revokedAt = integerOf(*existing, "revoked_at"); revokedAt && session.createdAt <= *revokedAt) {
      throw raisedAs("session_revoked", "session_revoked");
    }
  }
  // Sealed accounts keep no plaintext of the machine on the server.
  if (accountSealMode(backend, caller.userId) == "sealed_only") {
    // The replacement happens before the upsert, which overwrites name and SSH columns
    // unconditionally. The next report after an account turns sealed_only therefore also wipes the
    // plaintext stored earlier.
    report.name = genericDeviceName(report.platform.value_or(""));
    report.sshUsername.reset();
    report.sshPort.reset();
  }
  // One clock reading serves as both last_seen_at and created_at. The updated_at column takes a
  // stamp instead, as that is what listDevicesDownlink compares.
  const std::int64_t now = backend.clock().nowMicros();
  // On conflict most columns take the new value even when it is NULL, so a client must send its
  // full description each time. Setup state, push token and push provider go through COALESCE and
  // survive a report that omits them. The original created_at, screen_access_default and
  // reachable_endpoints are not in the update list and stay as they are.
  backend.store().execute(
      "INSERT INTO devices (user_id, installation_id, name, platform, app_build, public_key, can_host, ssh_username, "
      "ssh_port, setup_state, push_token, push_provider, last_seen_at, session_id, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(user_id, installation_id) DO UPDATE SET name = excluded.name, platform = excluded.platform, "
      "app_build = excluded.app_build, public_key = excluded.public_key, can_host = excluded.can_host, "
      "ssh_username = excluded.ssh_username, ssh_port = excluded.ssh_port, "
      "setup_state = COALESCE(excluded.setup_state, devices.setup_state), "
      "push_token = COALESCE(excluded.push_token, devices.push_token), "
      "push_provider = COALESCE(excluded.push_provider, devices.push_provider), "
      "last_seen_at = excluded.last_seen_at, session_id = excluded.session_id, revoked_at = NULL, "
      "updated_at = excluded.updated_at",
      {caller.userId, report.installationId, nullable(report.name), nullable(report.platform),
       nullable(report.appBuild), nullable(report.publicKey), std::int64_t{report.canHost ? 1 : 0},
       nullable(report.sshUsername), nullable(report.sshPort), nullable(report.setupState), nullable(report.pushToken),
       nullable(report.pushProvider), now, caller.sessionId, now, backend.clock().stamp()});
  // The other half of the binding. The stale caller check, revokeCurrentDevice and the own-device
  // test of the code-gated actions all read this column.
  backend.store().execute("UPDATE sessions SET installation_id = ? WHERE id = ?",
                          {report.installationId, caller.sessionId});
  // Comes after both writes, so the notice concerns rows that are already in place.
  notifyDevicesChanged(backend, caller.userId);
  return nullptr;
}

// A list request from a session whose installation was retired or taken
// over answers like report_device would, so the client signs out.
void refuseStaleCaller(Backend& backend, const Caller& caller) {
  // A session that has not reported an installation, or whose installation has no device row, has
  // nothing to be stale against and may list.
  const CallerSession session = callerSession(backend, caller);
  if (!session.installationId) return;
  const auto own = findDevice(backend, caller.userId, *session.installationId);
  if (!own) return;
  refuseRetired(*own);
  refuseSuperseded(backend, caller, session, *own);
}

// Answers one entry per device of accountDevices even when nothing changed: a full record if the
// device is newer than p_since, otherwise a stub. The list thus still shows which devices exist.
// Without p_since every entry is a full record.
Json listDevicesDownlink(Backend& backend, const Caller& caller, const Json& params, const ApiRequest&) {
  const auto since = RpcParams(params).optionalTime("p_since");
  refuseStaleCaller(backend, caller);
  Json records = Json::array();
  for (const auto& device : accountDevices(backend, caller.userId)) {
    // The comparison is strict. With p_since at 100, a device stamped 100 gives a stub and one
    // stamped 101 a record. A row without updated_at counts as 0.
    const bool changed = !since || integerOf(device, "updated_at").value_or(0) > *since;
    records.push_back(changed ? deviceRecord(device) : deviceStub(device));
  }
  return records;
}

// The full form of the list, with the same refusal of stale callers but no time bound.
Json listDevices(Backend& backend, const Caller& caller, const Json&, const ApiRequest&) {
  refuseStaleCaller(backend, caller);
  Json records = Json::array();
  for (const auto& device : accountDevices(backend, caller.userId)) records.push_back(deviceRecord(device));
  return records;
}

// A device of the caller's account that is not retired; others do not exist
// as far as the caller can tell.
ResultRow requireAccountDevice(Backend& backend, const Caller& caller, const std::string& installationId) {
  // The lookup is keyed by the caller's own user id, so another account's installation id gives
  // the same device_not_found as an unknown or retired one.
  auto device = findDevice(backend, caller.userId, installationId);
  if (!device || isRetired(*device)) throw raised("device_not_found", "P0002");
  return *device;
}

// Gives the row a fresh stamp and then announces the change. Call it after writing any other
// device column: without the new updated_at, a client that pulls with p_since would get only a
// stub and miss the change.
void touchDevice(Backend& backend, const Caller& caller, const std::string& installationId) {
  backend.store().execute("UPDATE devices SET updated_at = ? WHERE user_id = ? AND installation_id = ?",
                          {backend.clock().stamp(), caller.userId, installationId});
  notifyDevicesChanged(backend, caller.userId);
}

// The target may be any device of the account that is not retired, not just the one the caller
// runs on. The existence check comes before the update because an UPDATE that matches no row would
// pass silently.
Json setScreenAccessDefault(Backend& backend, const Caller& caller, const Json& json, const ApiRequest&) {
  const RpcParams params(json);
  const std::string installationId = params.identifier("p_machine_installation_id", kIdentifierLimit);
  const bool enabled = params.flag("p_enabled");
  requireAccountDevice(backend, caller, installationId);
  backend.store().execute("UPDATE devices SET screen_access_default = ? WHERE user_id = ? AND installation_id = ?",
                          {std::int64_t{enabled ? 1 : 0}, caller.userId, installationId});
  touchDevice(backend, caller, installationId);
  return nullptr;
}

// Without a code, a session may revoke only the installation it reports for.
Json revokeCurrentDevice(Backend& backend, const Caller& caller, const Json& params, const ApiRequest&) {
  const std::string target = RpcParams(params).identifier("target_installation_id", kIdentifierLimit);
  const CallerSession session = callerSession(backend, caller);
  const auto device = findDevice(backend, caller.userId, target);
  // A session that has not reported holds no installation id, which differs from every target, so
  // it is refused too. All the reasons share one answer.
  if (session.installationId != target || !device || isRetired(*device)) {
    throw raisedAs("not_eligible", "not eligible", "42501");
  }
  // This is the time reportDevice compares with the session's creation time. It is a plain clock
  // reading, while touchDevice below adds the stamp that makes the change visible to pulls.
  backend.store().execute("UPDATE devices SET revoked_at = ? WHERE user_id = ? AND installation_id = ?",
                          {backend.clock().nowMicros(), caller.userId, target});
  dropSealRecipients(backend, caller.userId, target);
  touchDevice(backend, caller, target);
  // The session itself ends with the sign-out that follows; its channels
  // end now, and a revoked device cannot join again.
  backend.realtime().sessionsEnded(caller.userId, {caller.sessionId});
  return nullptr;
}

// Ends every live session tied to an installation and passes the reason on to each revocation.
void revokeInstallationSessions(Backend& backend, const Caller& caller, const std::string& installationId,
                                std::string_view reason) {
  // A session can be tied to the installation from either side: by its own installation_id or as
  // the session the device row names. The first link also catches older sessions that a newer one
  // has replaced on the row. The ids are collected before the loop starts revoking.
  const auto sessions = backend.store().select(
      "SELECT id FROM sessions WHERE user_id = ? AND revoked_at IS NULL AND (installation_id = ? OR id = "
      "(SELECT session_id FROM devices WHERE user_id = ? AND installation_id = ?))",
      {caller.userId, installationId, caller.userId, installationId});
  for (const auto& row : sessions) revokeSession(backend, *textOf(row, "id"), reason);
}

// What logoutDevice and retireHost both take: the device to act on and the code that authorizes
// it.
struct CodeGatedRequest {
  std::string target;
  std::string code;
};

// A missing or non-text parameter raises an error here. An empty code is let through, so it ends
// in the same invalid_or_expired_code answer as a wrong one.
CodeGatedRequest readCodeGated(const Json& json) {
  const RpcParams params(json);
  return CodeGatedRequest{params.identifier("target_installation_id", kIdentifierLimit), params.anyText("code")};
}

// The refusal of a code-gated action on another device, as the error text of
// its {ok:false} answer; none when it may go ahead. Refusals that need no code
// come first so they do not spend one.
std::optional<std::string> refuseCodeGated(Backend& backend, const Caller& caller, const CodeGatedRequest& request,
                                           std::string_view ownDeviceRefusal) {
  const auto device = findDevice(backend, caller.userId, request.target);
  if (!device || isRetired(*device)) return "device_not_found";
  const CallerSession session = callerSession(backend, caller);
  // The caller's own device is recognized by the session's installation id or by the row's session
  // id; either match is enough to refuse. The refusal text comes from the action, since each one
  // names its own.
  if (session.installationId == request.target || textOf(*device, "session_id") == caller.sessionId) {
    return std::string(ownDeviceRefusal);
  }
  // The last check, as it is the one that uses the code up. From here on nothing else can refuse
  // the action.
  if (consumeCode(backend, caller.userId, "reauth", request.code) != CodeCheck::accepted) {
    return "invalid_or_expired_code";
  }
  return std::nullopt;
}

// These refusals are ordinary answers, not raised errors, so a client has to look at "ok".
Json refusal(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

// Signs the other device out; it stays listed and comes back when it signs in
// again.
Json logoutDevice(Backend& backend, const Caller& caller, const Json& params, const ApiRequest&) {
  const CodeGatedRequest request = readCodeGated(params);
  if (auto refused = refuseCodeGated(backend, caller, request, "cannot_logout_current_device")) {
    return refusal(*refused);
  }
  // Only the sessions end. The device row gets neither revoked_at nor retired_at, so nothing on it
  // blocks a later report from a new session.
  revokeInstallationSessions(backend, caller, request.target, "logout_device");
  touchDevice(backend, caller, request.target);
  return Json{{"ok", true}};
}

// Removes a computer and its projects from the account for good: its
// installation id is refused from now on.
Json retireHost(Backend& backend, const Caller& caller, const Json& params, const ApiRequest&) {
  const CodeGatedRequest request = readCodeGated(params);
  if (auto refused = refuseCodeGated(backend, caller, request, "cannot_remove_current_device")) {
    return refusal(*refused);
  }
  // The same time goes on the device and on all its projects, so the removal reads as one event.
  const std::int64_t now = backend.clock().nowMicros();
  // The row is marked, not deleted. It has to stay, because retired_at is what makes reportDevice
  // refuse this installation id later.
  backend.store().execute("UPDATE devices SET retired_at = ? WHERE user_id = ? AND installation_id = ?",
                          {now, caller.userId, request.target});
  // Works after the retirement as well, since the row keeps the session_id that the query looks
  // up.
  revokeInstallationSessions(backend, caller, request.target, "retire_host");
  dropSealRecipients(backend, caller.userId, request.target);
  // Soft deletion, stamped, so every other device pulls the deletion.
  const auto projects = backend.store().select(
      "SELECT id FROM projects WHERE user_id = ? AND machine_installation_id = ? AND deleted_at IS NULL ORDER BY id",
      {caller.userId, request.target});
  // Each project takes its own stamp for updated_at, while deleted_at is shared. Projects that
  // were deleted earlier are not selected and keep their original deletion time.
  for (const auto& project : projects) {
    backend.store().execute("UPDATE projects SET deleted_at = ?, updated_at = ? WHERE id = ? AND user_id = ?",
                            {now, backend.clock().stamp(), *textOf(project, "id"), caller.userId});
  }
  touchDevice(backend, caller, request.target);
  return Json{{"ok", true}};
}

// Takes the same "reauth" codes as logoutDevice and retireHost. Unlike them it raises an error for
// a bad code, and this is why the count has to be committed before the throw.
Json verifyRevealCode(Backend& backend, const Caller& caller, const Json& params, const ApiRequest&) {
  const std::string code = RpcParams(params).anyText("code");
  if (consumeCode(backend, caller.userId, "reauth", code) != CodeCheck::accepted) {
    // The failed guess must stay counted.
    backend.commitSoFar();
    throw raisedAs("invalid_or_expired_code", "invalid or expired code");
  }
  return true;
}

// A bad list fails the reconcile of every device that reads it, so nothing
// but the exact endpoint form is stored.
Json checkedEndpoints(const Json& endpoints) {
  // Only builds the error; each check throws it. The details say which entry and field failed.
  const auto invalid = [](const std::string& details) {
    return raised("invalid reachable endpoints", "22023", details);
  };
  // An empty list passes and is stored as "[]", which is not the same as the NULL that a null
  // parameter stores.
  if (!endpoints.is_array()) throw invalid("expected a list");
  if (endpoints.size() > kEndpointLimit) throw invalid("at most 8 endpoints");
  static const std::set<std::string, std::less<>> kRouteClasses = {"public_direct", "user_relay"};
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    // The index counts from 0, so a fault in the third entry is reported under p_endpoints[2].
    const std::string path = "p_endpoints[" + std::to_string(i) + "]";
    const Json& endpoint = endpoints[i];
    if (!endpoint.is_object()) throw invalid(path + " is not an object");
    // The reader reports a missing, extra or mistyped field as a FormatError. It is turned into
    // the same 22023 error as the range checks, so callers see one kind of refusal.
    try {
      const JsonObjectReader read(endpoint, path);
      // Extra fields are refused rather than dropped, because the list is stored exactly as it was
      // sent.
      read.requireExactKeys({"host", "port", "transport", "route_class"});
      const std::string host = read.requireString("host");
      const std::int64_t port = read.requireInt("port");
      const std::string transport = read.requireString("transport");
      const std::string routeClass = read.requireString("route_class");
      if (host.empty() || host.size() > 253) throw invalid(path + ".host must be 1 to 253 characters");
      if (port < 1024 || port > 65535) throw invalid(path + ".port must be 1024 to 65535");
      if (transport.empty()) throw invalid(path + ".transport is empty");
      if (!kRouteClasses.contains(routeClass)) throw invalid(path + ".route_class must be public_direct or user_relay");
    } catch (const FormatError& error) {
      throw invalid(error.message());
    }
  }
  return endpoints;
}

// A list replaces the stored one as a whole, and null clears it. The list is checked before the
// device is looked up, so a malformed list is reported even for an unknown device.
Json setDeviceReachableEndpoints(Backend& backend, const Caller& caller, const Json& json, const ApiRequest&) {
  const RpcParams params(json);
  const std::string installationId = params.identifier("p_installation_id", kIdentifierLimit);
  const Json& endpoints = params.value("p_endpoints");
  std::optional<std::string> stored;
  if (!endpoints.is_null()) stored = toJsonText(checkedEndpoints(endpoints));
  requireAccountDevice(backend, caller, installationId);
  backend.store().execute("UPDATE devices SET reachable_endpoints = ? WHERE user_id = ? AND installation_id = ?",
                          {nullable(stored), caller.userId, installationId});
  touchDevice(backend, caller, installationId);
  return nullptr;
}

}  // namespace

// The names are what clients call, so renaming one breaks them; the C++ functions can be renamed
// freely.
void registerDeviceRpcs(Backend& backend) {
  // A stamp, not just the time: every write after this answer is later than
  // it, so a pull bounded by it never misses one.
  backend.addRpc("get_server_time", [](Backend& backend, const Caller&, const Json&, const ApiRequest&) {
    return Json(formatTimestamp(backend.clock().stamp()));
  });
  backend.addRpc("report_device", reportDevice);
  backend.addRpc("list_account_devices_downlink", listDevicesDownlink);
  backend.addRpc("list_account_devices", listDevices);
  backend.addRpc("set_screen_access_default", setScreenAccessDefault);
  backend.addRpc("revoke_current_device", revokeCurrentDevice);
  backend.addRpc("logout_device", logoutDevice);
  backend.addRpc("verify_reveal_code", verifyRevealCode);
  backend.addRpc("retire_host", retireHost);
  backend.addRpc("set_device_reachable_endpoints", setDeviceReachableEndpoints);
}

}  // namespace vessa::backend
