/*
 * Derives the beta tester flag from the signed-in user's app metadata and publishes it as a
 * provider that follows the user.
 */
#include "state/diagnostics/connection_telemetry_consent.h"

#include <memory>

namespace vessa {

bool isConnectionTelemetryBetaTester(const std::optional<AuthUser>& user) {
  if (!user || !user->appMetadata.is_object()) return false;
  const auto found = user->appMetadata.find("beta_tester");
  // The type is tested before the value is read, so the string "true" or the number 1 counts as
  // false.
  return found != user->appMetadata.end() && found->is_boolean() && found->get<bool>();
}

const Provider<const bool> connectionTelemetryBetaProvider("connectionTelemetryBeta", [](Ref ref) {
  const auto* user = ref.watch(authUserProvider).valueOrNull();
  return std::make_shared<const bool>(user != nullptr && isConnectionTelemetryBetaTester(*user));
});

}  // namespace vessa
