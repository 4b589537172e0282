#pragma once

// Which route chat reads take on this device for the signed-in user: the
// host's transcripts over SSH ("legacy"), or, for the one experiment account
// where its device record and this device's switch agree, the render
// snapshots of the host data experiment ("postgres"). A failing second route
// never falls back to the first.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/errors.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/chat_session_key.h"

namespace vessa {

class HostDataExperiment;
struct AccountDeviceRow;

enum class DeviceDataRoute { legacy, postgres };
std::string_view deviceDataRouteName(DeviceDataRoute route);

struct DeviceDataRoutePolicy {
  std::int64_t minimumBuild = 261;
  std::string route = "legacy";

  bool operator==(const DeviceDataRoutePolicy&) const = default;
};

// From this installation's device row; none gives the default.
DeviceDataRoutePolicy deviceDataRoutePolicyOf(const AccountDeviceRow* row);
// The route may be used: the policy asks for it, for the experiment account
// (an empty setting matches nobody), and this build is new enough.
bool chatPostgresAllowedFor(const std::optional<DeviceDataRoutePolicy>& policy,
                            const std::optional<std::string>& userId, std::string_view experimentAccountId,
                            std::int64_t build);

// The build number the route policy compares.
extern const Provider<const std::int64_t> deviceDataRouteBuildProvider;
// The one account that may use the route and the host data experiment.
std::shared_ptr<const std::string> buildExperimentAccountId(Ref ref);
extern const Provider<const std::string> experimentAccountIdProvider;

Stream<DeviceDataRoutePolicy> watchDeviceDataRoutePolicy(Ref ref);
extern const StreamProvider<DeviceDataRoutePolicy> deviceDataRoutePolicyProvider;

std::shared_ptr<const bool> buildChatPostgresAllowed(Ref ref);
extern const Provider<const bool> chatPostgresAllowedProvider;

// This device's switch, per user; it counts only while the route is allowed.
class DeviceDataRoutePreference : public AsyncNotifier<DeviceDataRoute> {
 public:
  Task<DeviceDataRoute> build() override;
  // Fails with a StateError while the route is not allowed or the store
  // refuses the write.
  Task<void> setRoute(DeviceDataRoute route);

  static std::string keyFor(std::string_view userId) { return "local_device_data_route_v1_" + std::string(userId); }
};

extern const AsyncNotifierProvider<DeviceDataRoutePreference> deviceDataRoutePreferenceProvider;

std::shared_ptr<const DeviceDataRoute> buildDeviceDataRoute(Ref ref);
extern const Provider<const DeviceDataRoute> deviceDataRouteProvider;
extern const Provider<const bool> chatPostgresEnabledProvider;

// A failure of the second route; its text is its cause's.
class PostgresChatError : public AppError {
 public:
  explicit PostgresChatError(std::string message) : AppError(std::move(message)) {}
  std::string_view kind() const noexcept override { return "postgres-chat"; }
};

Task<std::shared_ptr<HostDataExperiment>> openHostDataExperiment(Ref ref);
extern const FutureProvider<std::shared_ptr<HostDataExperiment>> hostDataExperimentProvider;

// The chat of `key` from the experiment's snapshots; every failure ends it
// with a PostgresChatError.
Stream<ChatSessionData> postgresChatSessionStream(Ref ref, ChatSessionKey key);

}  // namespace vessa
