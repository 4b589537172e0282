#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/providers/providers.h"
#include "core/text/json.h"

namespace vessa {

// What the setup assistant runs to fix this computer. Each fails with an
// English message the views show in an error bar. Tests hand in their own.
struct HostSetupActions {
  // Writes or deletes the autostart entry.
  std::function<Task<void>(bool enabled)> setAutostartEnabled;
  // Installs, enables and starts the SSH server, then checks port 22.
  std::function<Task<void>()> openRemoteLoginSettings;
  // Creates or unlocks the desktop keyring, the keyring's own prompt asking.
  std::function<Task<void>()> prepareKeyring;
  // Opens the desktop's passwords and keys manager.
  std::function<Task<void>()> openKeyringSettings;
  // Installs the app's own tmux; whether it now runs.
  std::function<Task<bool>()> installTmux;
  // The login item and the screen permissions of other desktops: on this
  // platform they do nothing, or fail as the desktop answers.
  std::function<Task<void>(bool enabled)> setLoginItemEnabled;
  std::function<Task<bool>()> requestScreenRecording;
  std::function<Task<void>()> openScreenRecordingSettings;
  std::function<Task<void>()> relaunch;
  // The Windows host probe and its four actions; an empty answer and
  // nothing done here.
  std::function<Task<Json>(std::optional<std::string> distribution)> probeWindowsHost;
  std::function<Task<void>(std::string action, std::optional<std::string> distribution,
                           std::optional<std::string> linuxUser)>
      configureWindowsHost;
};
extern const Provider<const HostSetupActions> hostSetupActionsProvider;

// "sudo apt install <package>" or "sudo dnf install <package>" for this
// computer's distribution; none for another, or when os-release is unreadable.
extern const ProviderFamily<FutureProvider<std::optional<std::string>>, std::string> linuxInstallCommandProvider;

}  // namespace vessa
