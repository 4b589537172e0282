#include "state/host_setup/windows_wsl_keeper.h"

namespace vessa {

const Provider<const std::monostate> windowsWslKeeperProvider(
    "windowsWslKeeper", [](Ref) { return std::make_shared<const std::monostate>(); });

}  // namespace vessa
