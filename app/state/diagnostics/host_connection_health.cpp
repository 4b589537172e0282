/*
 * Gathers what this host can tell about its own SSH reachability into one JSON snapshot, and gets
 * that snapshot into a device report without putting the report at risk. Collection starts three
 * reads together, turns their answers into the words and outcomes of the findings, adds the client
 * keys and sanitizes the result. The heartbeat gate runs such a collection only while it is
 * permitted and checks again afterwards. The sender tries the report whole first and drops the
 * health only for certain refusals. The runtime health that services merge in is exposed read-only
 * through the last provider.
 */
#include "state/diagnostics/host_connection_health.h"

#include <cstdlib>
#include <exception>
#include <utility>

#include "config/backend_client/supabase_client.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "domain/diagnostics/connection_health.h"

namespace vessa {
namespace {

// Health sits nested at device_setup_state.connection_health. A state that is absent or not an
// object carries none, and the erase in reportDeviceWithOptionalHealth relies on this check having
// passed.
bool carriesHealth(const Json& params) {
  const auto state = params.find("device_setup_state");
  return state != params.end() && state->is_object() && state->contains("connection_health");
}

// The two codes are PostgreSQL's invalid_parameter_value and check_violation, which concern the
// values sent. An error of another type or with another code gives false, so it is not answered
// with a second send.
bool refusedValues(const std::exception_ptr& error) {
  const auto* refusal = errorAs<BackendApiError>(error);
  return refusal != nullptr && (refusal->code() == "22023" || refusal->code() == "23514");
}

constexpr std::int64_t kDefaultSshPort = 22;

std::string managedStateWord(AuthorizedKeysState state) {
  switch (state) {
    case AuthorizedKeysState::ok:
      return "ok";
    case AuthorizedKeysState::missing:
      return "missing";
    case AuthorizedKeysState::writeFailed:
      return "write_failed";
    case AuthorizedKeysState::malformed:
      return "malformed";
    case AuthorizedKeysState::readFailed:
      return "read_failed";
    case AuthorizedKeysState::unknown:
      // Breaking out instead of returning lets a value outside the enumerators end in "unknown"
      // too; without a default label, compilers can still warn about an enumerator that has no
      // case.
      break;
  }
  return "unknown";
}

std::string managedPermissionsWord(AuthorizedKeysPermissions permissions) {
  switch (permissions) {
    case AuthorizedKeysPermissions::ok:
      return "ok";
    case AuthorizedKeysPermissions::bad:
      return "bad";
    case AuthorizedKeysPermissions::unknown:
      break;
  }
  return "unknown";
}

// Unset and empty differ: an unset variable gives none, an empty one gives an empty string. The
// text is copied at once because getenv's storage may change with the environment.
std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The reader is called inside the try, so one that throws before its first suspension is handled
// like one that fails later.
Task<AuthorizedKeysHealth> readKeys(std::function<Task<AuthorizedKeysHealth>()> read) {
  try {
    Task<AuthorizedKeysHealth> reading = read ? read() : defaultAuthorizedKeysFile().readAuthorizedKeysHealth();
    co_return co_await withTimeout(std::move(reading), kHostHealthProbeLimit, "authorized keys health");
  } catch (...) {
    // The file's health is then unknown, which the snapshot says.
    logLine("Host connection health authorized keys read failed (" + errorTypeName(std::current_exception()) + ").");
  }
  co_return AuthorizedKeysHealth{};
}

// Having no reader is normal and logs nothing; a failing reader gives the same empty answer but
// leaves a log line.
Task<std::optional<std::string>> readHostKey(std::function<Task<std::optional<std::string>>()> read) {
  if (!read) co_return std::nullopt;
  try {
    co_return co_await withTimeout(read(), kHostHealthProbeLimit, "host key fingerprint");
  } catch (...) {
    // The fingerprint is optional in the snapshot.
    logLine("Host connection health host key read failed (" + errorTypeName(std::current_exception()) + ").");
  }
  co_return std::nullopt;
}

}  // namespace

Task<Json> collectHostConnectionHealth(std::optional<std::int64_t> sshPort, std::optional<std::string> sshUsername,
                                       std::map<std::string, std::string> devicePublicKeys, Json runtimeHealth,
                                       HostConnectionHealthSources sources) {
  ConnectionHealthFindings findings;
  // Stamped before the reads start, so a slow probe does not make the snapshot look newer.
  findings.observedAtMs = EventLoop::current().clock().now().millisecondsSinceEpoch();
  // All three reads are started before the first co_await, so they overlap and the wait is about
  // that of the slowest, not the sum.
  Future<AuthorizedKeysHealth> keysRead = readKeys(std::move(sources.authorizedKeys)).start();
  const std::int64_t port = sshPort.value_or(kDefaultSshPort);
  // The range is checked on the 64-bit value, before the cast: 4294967318 would otherwise shrink
  // to 22 in a 32-bit int. An absent port gives 22, while 0 or 70000 gives 0.
  const int probedPort = port >= 1 && port <= 65535 ? static_cast<int>(port) : 0;
  Future<HostSshProbeFindings> probesRun = probeHostSsh(probedPort, std::move(sources.probes)).start();
  Future<std::optional<std::string>> hostKeyRead = readHostKey(std::move(sources.hostKeyMd5)).start();

  const AuthorizedKeysHealth keys = co_await keysRead;
  const HostSshProbeFindings probes = co_await probesRun;
  findings.hostKeyMd5 = co_await hostKeyRead;
  findings.runMode = healthRunMode(environmentValue("INVOCATION_ID"), environmentValue("VESSACODE_HEADLESS"));
  findings.sshdLoopback = probes.loopback;
  findings.sshdAdvertised = healthAdvertisedOutcome(probes.advertised);
  findings.managedState = managedStateWord(keys.state);
  findings.managedPermissions = managedPermissionsWord(keys.permissions);
  const auto loginUser = healthLoginUser(probes.loginUser);
  findings.sshdConfig = healthSshdConfig(loginUser, probes.sshdConfig);
  findings.loginUserMatch = healthLoginUserMatch(loginUser, sshUsername);

  Json snapshot = connectionHealthSnapshot(findings, runtimeHealth);
  // Without a key list nothing is said about the client keys, rather than reporting them as
  // absent. They are added before sanitizing so that they are validated with the rest.
  if (keys.blobs) addConnectionHealthClientKeys(snapshot, *keys.blobs, devicePublicKeys);
  Json sanitized = sanitizeConnectionHealth(snapshot);
  if (sanitized.is_null()) {
    logLine("Host connection health not valid; none is reported.");
    co_return Json::object();
  }
  co_return sanitized;
}

Task<std::optional<Json>> hostConnectionHealthForHeartbeat(std::function<bool()> allowed,
                                                           std::function<Task<std::optional<Json>>()> collect,
                                                           std::function<bool()> isCurrent) {
  if (!allowed() || !isCurrent()) co_return std::nullopt;
  std::optional<Json> health;
  try {
    health = co_await collect();
  } catch (...) {
    // Health is optional in a report; the report goes on without it.
    logLine("Host connection health collection failed (" + errorTypeName(std::current_exception()) + ").");
    co_return std::nullopt;
  }
  // Asked again because consent or the report may have changed while the collection was suspended.
  if (!allowed() || !isCurrent() || !health) co_return std::nullopt;
  std::optional<Json> kept;
  // `collect` may be any function, so its answer is validated here even if it was sanitized
  // before.
  Json sanitized = sanitizeConnectionHealth(*health);
  if (!sanitized.is_null()) kept = std::move(sanitized);
  co_return kept;
}

Task<void> reportDeviceWithOptionalHealth(std::function<bool()> isCurrent, Json params,
                                          std::function<Task<void>(Json)> send) {
  std::exception_ptr failure;
  try {
    // Sends a copy; the original is still needed for a possible second send.
    co_await send(params);
  } catch (...) {
    // Kept for later because C++ does not allow co_await inside a catch handler.
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // A second send needs all three: a refusal of values, health to remove, and a report that is
  // still current. Otherwise the caller gets the first error unchanged.
  if (!refusedValues(failure) || !carriesHealth(params) || !isCurrent()) std::rethrow_exception(failure);
  params["device_setup_state"].erase("connection_health");
  // Not guarded: if this send fails too, its error goes to the caller and there is no third try.
  co_await send(std::move(params));
}

const NotifierProvider<HostConnectionRuntimeHealth> hostConnectionRuntimeHealthNotifierProvider(
    "hostConnectionRuntimeHealthNotifier");
const Provider<const Json> hostConnectionRuntimeHealthProvider("hostConnectionRuntimeHealth", [](Ref ref) {
  return ref.watch(hostConnectionRuntimeHealthNotifierProvider);
});

}  // namespace vessa
