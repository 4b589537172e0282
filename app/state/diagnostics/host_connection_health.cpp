#include "state/diagnostics/host_connection_health.h"

#include <utility>

#include "config/backend_client/supabase_client.h"
#include "core/base/errors.h"
#include "core/base/log.h"

namespace vessa {
namespace {

bool carriesHealth(const Json& params) {
  const auto state = params.find("device_setup_state");
  return state != params.end() && state->is_object() && state->contains("connection_health");
}

bool refusedValues(const std::exception_ptr& error) {
  const auto* refusal = errorAs<BackendApiError>(error);
  return refusal != nullptr && (refusal->code() == "22023" || refusal->code() == "23514");
}

}  // namespace

std::optional<Json> collectHostConnectionHealth(std::optional<std::int64_t>, const std::optional<std::string>&,
                                                const std::map<std::string, std::string>&, const Json&) {
  return std::nullopt;
}

Task<std::optional<Json>> hostConnectionHealthForHeartbeat(std::function<bool()> allowed,
                                                           std::function<Task<std::optional<Json>>()> collect,
                                                           std::function<bool()> isCurrent) {
  if (!allowed() || !isCurrent()) co_return std::nullopt;
  std::optional<Json> health;
  try {
    health = co_await collect();
  } catch (const std::exception& error) {
    // Health is optional in a report; the report goes on without it.
    logLine(std::string("Host connection health not collected: ") + error.what());
    co_return std::nullopt;
  }
  if (!allowed() || !isCurrent()) co_return std::nullopt;
  co_return health;
}

Task<void> reportDeviceWithOptionalHealth(std::function<bool()> isCurrent, Json params,
                                          std::function<Task<void>(Json)> send) {
  std::exception_ptr failure;
  try {
    co_await send(params);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (!refusedValues(failure) || !carriesHealth(params) || !isCurrent()) std::rethrow_exception(failure);
  params["device_setup_state"].erase("connection_health");
  co_await send(std::move(params));
}

const NotifierProvider<HostConnectionRuntimeHealth> hostConnectionRuntimeHealthNotifierProvider(
    "hostConnectionRuntimeHealthNotifier");
const Provider<const Json> hostConnectionRuntimeHealthProvider("hostConnectionRuntimeHealth", [](Ref ref) {
  return ref.watch(hostConnectionRuntimeHealthNotifierProvider);
});

}  // namespace vessa
