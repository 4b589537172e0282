#include "state/virtual_display/host_screen_access_defaults.h"

namespace vessa {

Task<bool> HostScreenAccessDefaults::enabledFor(std::string) const { co_return false; }

const Provider<const HostScreenAccessDefaults> launchScreenAccessDefaultsProvider(
    "launchScreenAccessDefaults", [](Ref) { return std::make_shared<const HostScreenAccessDefaults>(); });

}  // namespace vessa
