#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/base/errors.h"
#include "core/async/task.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

VESSA_DECLARE_ERROR(HookInstallError, "hook-install", "Hook install failed")

// The host the installer edits: its id keys the serialisation of the edits
// of one file, so that installs of different kinds never drop each other's
// entries.
struct HookHost {
  std::string hostId;
  std::shared_ptr<SshHandle> handle;
};

// Each operation is a short sequence of host commands, one at a time; steps
// already done stay done when a later one fails. Scripts are given as
// base64; text that is not base64 fails before that script is sent. A
// configuration file that is not a JSON object fails with FormatError and is
// left as it was; a file or backup that is a symbolic link, or a write the
// host does not confirm, fails with HookInstallError.

// Claude Code prompt capture in $HOME/.claude/settings.json; fails with
// HookInstallError when python3 is missing.
Task<void> installOnHost(HookHost host, std::string messageDisplayBase64, std::string promptCaptureBase64);
// Removes every entry that runs a script of ~/.vessalink/hooks/ and the two
// prompt-capture scripts.
Task<void> uninstallFromHost(HookHost host);
// The Claude session binding in the configuration root (with onboarding:
// `theme` and `hasCompletedOnboarding` too).
Task<void> installClaudeHostIntegration(HookHost host, std::string scriptBase64, bool initializeOnboarding = false,
                                        std::optional<std::string> claudeConfigDir = std::nullopt);
// True when installed and trusted; false when codex or python3 is missing.
Task<bool> installCodexSessionHookOnHost(HookHost host, std::string scriptBase64, std::string trustScriptBase64,
                                         std::optional<std::string> codexConfigHome = std::nullopt);
Task<bool> installCodexApprovalHookOnHost(HookHost host, std::string approvalBase64, std::string trustScriptBase64);
Task<void> uninstallCodexApprovalHookFromHost(HookHost host);
// True when installed; false when agy or python3 is missing.
Task<bool> installAntigravitySessionHookOnHost(HookHost host, std::string scriptBase64);

}  // namespace vessa
