#pragma once

#include <string>

#include "core/async/clock.h"
#include "domain/devices/account_device_record.h"

namespace vessa {

// One way to reach `targetInstallationId` through another desktop of the
// account: dial `ingress` on the relay once `startDelay` has passed.
struct AccountRelayCandidate {
  std::string relayInstallationId;
  std::string targetInstallationId;
  ReachableEndpoint ingress;
  Duration startDelay{0};

  bool operator==(const AccountRelayCandidate&) const = default;
};

}  // namespace vessa
