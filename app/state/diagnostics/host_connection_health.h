#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/text/json.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "services/devices/device_key_authorized_keys.h"
#include "services/diagnostics/host_connection_health_io.h"

namespace vessa {

// This host's connection health as its own services saw it: a flat object
// of keys that each service merges in.
class HostConnectionRuntimeHealth : public Notifier<Json> {
 public:
  Json build() override { return Json::object(); }
  // Sets the given keys, keeping the others.
  void update(const Json& values) {
    Json next = state();
    for (const auto& [key, value] : values.items()) next[key] = value;
    setState(std::move(next));
  }
  void clear() { setState(Json::object()); }
  // Drops the given keys, keeping the others.
  void erase(std::initializer_list<const char*> keys) {
    Json next = state();
    for (const char* key : keys) next.erase(key);
    setState(std::move(next));
  }
};
extern const NotifierProvider<HostConnectionRuntimeHealth> hostConnectionRuntimeHealthNotifierProvider;
// The current health object.
extern const Provider<const Json> hostConnectionRuntimeHealthProvider;

// Where the collection reads what this app knows beyond its own probes.
struct HostConnectionHealthSources {
  // The managed authorized_keys section; the process's own file when unset.
  std::function<Task<AuthorizedKeysHealth>()> authorizedKeys;
  // The SSH host key's MD5 fingerprint; none when unset.
  std::function<Task<std::optional<std::string>>()> hostKeyMd5;
  HostSshProbeSetup probes;
};

// This host's connection health snapshot for the account's other devices:
// sshd on loopback and on the addresses of the advertised SSH port (22 when
// none), its configuration for the login user, the managed keys and which
// of the account's device keys (installation id to public key text) are
// among them, and the runtime health. Each probe that fails counts as
// unknown; a snapshot that does not validate gives an empty object.
Task<Json> collectHostConnectionHealth(std::optional<std::int64_t> sshPort, std::optional<std::string> sshUsername,
                                       std::map<std::string, std::string> devicePublicKeys, Json runtimeHealth,
                                       HostConnectionHealthSources sources = {});

// Runs `collect` only while telemetry is allowed and the report is current,
// and keeps its answer only if both still hold and it validates; any
// failure gives none.
Task<std::optional<Json>> hostConnectionHealthForHeartbeat(std::function<bool()> allowed,
                                                           std::function<Task<std::optional<Json>>()> collect,
                                                           std::function<bool()> isCurrent);

// Sends the device report; when the backend refuses its values (SQL state
// 22023 or 23514) while they carry connection health, sends once more
// without the health, so health never costs the report.
Task<void> reportDeviceWithOptionalHealth(std::function<bool()> isCurrent, Json params,
                                          std::function<Task<void>(Json)> send);

}  // namespace vessa
