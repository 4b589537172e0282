#pragma once

#include <memory>

#include "core/providers/providers.h"
#include "state/host_setup/host_setup_checks.h"
#include "state/reachable/reachable_listener_provider.h"

namespace vessa::test {

// The frame keeps host setup running, which installs tmux into $HOME, asks
// the session's keyring and polls. Window tests of other features leave this
// computer alone: the start-up work does nothing.
inline ProviderOverride hostSetupAtRestOverride() {
  return hostSetupStartupProvider.overrideWith([](Ref) { return std::make_shared<const bool>(false); });
}

// Nor does this computer's listener start for a signed-in user: it reads
// the device key from the session's keyring, which would ask to be made.
inline ProviderOverride listenerAtRestOverride() {
  return reachableListenerProvider.overrideWith([](Ref) { return std::make_shared<ReachableListenerRunner>(); });
}

}  // namespace vessa::test
