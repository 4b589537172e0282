#include "state/setup_assistant/host_setup_actions.h"

#include "services/host_setup/host_setup_io.h"
#include "state/desktop_presence/desktop_presence.h"
#include "state/host_sessions/tmux_installer_provider.h"

namespace vessa {

const Provider<const HostSetupActions> hostSetupActionsProvider("hostSetupActions", [](Ref ref) {
  HostSetupActions actions;
  actions.setAutostartEnabled = [](bool enabled) { return setHostAutostartEnabled(enabled); };
  actions.openRemoteLoginSettings = []() { return enableLinuxSsh(); };
  actions.prepareKeyring = []() { return prepareLinuxKeyring(); };
  actions.openKeyringSettings = []() { return openLinuxKeyringSettings(); };
  const auto installer = ref.read(tmuxInstallerProvider);
  actions.installTmux = [installer]() { return installer->provisionBundledTmuxLocal(); };
  const auto loginItems = ref.read(loginItemControllerProvider);
  actions.setLoginItemEnabled = [loginItems](bool enabled) { return loginItems->setEnabled(enabled); };
  actions.requestScreenRecording = []() { return requestScreenRecording(); };
  actions.openScreenRecordingSettings = []() { return openScreenRecordingSettings(); };
  const auto messenger = ref.read(appMessengerProvider);
  actions.relaunch = [messenger]() { return relaunchDesktopApp(messenger); };
  actions.probeWindowsHost = [](std::optional<std::string> distribution) {
    return probeWindowsHost(std::move(distribution));
  };
  actions.configureWindowsHost = [](std::string action, std::optional<std::string> distribution,
                                    std::optional<std::string> linuxUser) {
    return configureWindowsHost(std::move(action), std::move(distribution), std::move(linuxUser));
  };
  return std::make_shared<const HostSetupActions>(std::move(actions));
});

const ProviderFamily<FutureProvider<std::optional<std::string>>, std::string> linuxInstallCommandProvider(
    "linuxInstallCommand", [](Ref, const std::string& package) -> Task<std::optional<std::string>> {
      co_return co_await linuxInstallCommand(package);
    });

}  // namespace vessa
