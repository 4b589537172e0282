#pragma once

#include "core/providers/providers.h"
#include "services/host_sessions/tmux_installer.h"

namespace vessa {

// The installer with the private executables beside the running program.
extern const Provider<const TmuxInstaller> tmuxInstallerProvider;

}  // namespace vessa
