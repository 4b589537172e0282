#pragma once

#include <optional>

#include "core/providers/providers.h"
#include "state/auth/auth_providers.h"

namespace vessa {

// Whether the signed-in user is a beta tester: only the app metadata the
// backend sets counts, a member that is exactly true; the user cannot make
// themselves one.
bool isConnectionTelemetryBetaTester(const std::optional<AuthUser>& user);

// The signed-in user's beta flag; false while signed out or unknown.
extern const Provider<const bool> connectionTelemetryBetaProvider;

}  // namespace vessa
