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

// The health object a device report carries for the account's other
// devices; none until health collection exists.
std::optional<Json> collectHostConnectionHealth(std::optional<std::int64_t> sshPort,
                                                const std::optional<std::string>& sshUsername,
                                                const std::map<std::string, std::string>& devicePublicKeys,
                                                const Json& runtimeHealth);

// Runs `collect` only while telemetry is allowed and the report is current,
// and keeps its answer only if both still hold; any failure gives none.
Task<std::optional<Json>> hostConnectionHealthForHeartbeat(std::function<bool()> allowed,
                                                           std::function<Task<std::optional<Json>>()> collect,
                                                           std::function<bool()> isCurrent);

// Sends the device report; when the backend refuses its values (SQL state
// 22023 or 23514) while they carry connection health, sends once more
// without the health, so health never costs the report.
Task<void> reportDeviceWithOptionalHealth(std::function<bool()> isCurrent, Json params,
                                          std::function<Task<void>(Json)> send);

}  // namespace vessa
