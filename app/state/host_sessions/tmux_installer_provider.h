#pragma once

#include "core/providers.h"
#include "services/host_sessions/tmux_installer.h"

namespace vessa {

// The installer with the private executables beside the running program.
inline const Provider<const TmuxInstaller> tmuxInstallerProvider(
    "tmuxInstaller", [](Ref) { return std::make_shared<const TmuxInstaller>(); });

}  // namespace vessa
