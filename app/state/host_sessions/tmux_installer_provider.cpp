#include "state/host_sessions/tmux_installer_provider.h"

namespace vessa {

const Provider<const TmuxInstaller> tmuxInstallerProvider(
    "tmuxInstaller", [](Ref) { return std::make_shared<const TmuxInstaller>(); });

}  // namespace vessa
