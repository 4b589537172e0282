#pragma once

// The probes and repairs of this computer as a host. Probes never fail:
// they answer a status word or a boolean. Actions fail with an English
// message the views show as it stands.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/text/json.h"

namespace vessa {

class LinuxSecretFallbackStore;
class SecureKeyring;

// Where the probes and repairs look. The defaults are this computer's fixed
// paths and port; tests point them at their own fixtures.
struct LinuxHostSystem {
  std::filesystem::path osRelease = "/etc/os-release";
  int sshPort = 22;
  // The polkit agents started when pkexec finds none, first found wins.
  std::vector<std::string> polkitAgents{
      "/usr/libexec/polkit-mate-authentication-agent-1",
      "/usr/lib/x86_64-linux-gnu/polkit-mate/polkit-mate-authentication-agent-1",
      "/usr/lib/aarch64-linux-gnu/polkit-mate/polkit-mate-authentication-agent-1",
  };
  std::string keyscanProgram = "/usr/bin/ssh-keyscan";
};

// ~/.config/autostart/com.vessalink.VessaLink.desktop; none without HOME.
std::optional<std::filesystem::path> linuxAutostartEntryPath();

// "installed" when a login shell with the app's tool path finds tmux,
// else "provisionable".
Task<std::string> tmuxStatus();
// A TCP connection to 127.0.0.1 on the SSH port opens within 2 s.
Task<bool> remoteLoginAvailable();
Task<bool> remoteLoginAvailable(LinuxHostSystem system);
// "enabled", "disabled" or "invalid".
Task<std::string> autostartStatus();

using KeyringFailureReport = std::function<void(std::string code, std::string message)>;
// "available", "fileFallback", "secretServiceUnavailable", "keyringMissing",
// "keyringLocked", "unavailable" or "readFailed". Writes, reads back and
// removes a probe entry; every keyring failure goes to `report` as its code
// and message, never a value.
Task<std::string> secureStorageStatus(KeyringFailureReport report);
Task<std::string> secureStorageStatus(KeyringFailureReport report, std::shared_ptr<SecureKeyring> keyring,
                                      std::shared_ptr<const LinuxSecretFallbackStore> fallback);

// Fixed answers here; the other desktops have these permissions.
inline Task<std::string> loginItemStatus() { co_return "unsupported"; }
inline Task<std::optional<bool>> fullDiskStatus() { co_return std::nullopt; }
inline Task<std::optional<std::string>> remoteFullDiskStatus() { co_return std::nullopt; }
inline Task<bool> screenRecordingStatus() { co_return false; }
inline Task<bool> accessibilityStatus() { co_return false; }
inline Task<bool> requestScreenRecording() { co_return false; }
inline Task<void> openScreenRecordingSettings() { co_return; }
inline Task<Json> probeWindowsHost(std::optional<std::string>) { co_return Json::object(); }
inline Task<void> configureWindowsHost(std::string, std::optional<std::string>, std::optional<std::string>) {
  co_return;
}

// The user's install command for a package on this distribution; none
// when os-release is unreadable or the family is unknown.
Task<std::optional<std::string>> linuxInstallCommand(std::string package);
Task<std::optional<std::string>> linuxInstallCommand(std::string package, LinuxHostSystem system);

// Installs the SSH server when missing, enables and starts it with
// administrator rights (password-free sudo, else pkexec with the desktop's
// polkit agent), then checks the port.
Task<void> enableLinuxSsh();
Task<void> enableLinuxSsh(LinuxHostSystem system);

Task<void> enableLinuxAutostart();
// Deletes the entry; never touches the systemd unit.
Task<void> disableLinuxAutostart();
Task<void> setHostAutostartEnabled(bool enabled);

// Makes the default keyring collection usable: starts GNOME Keyring when no
// Secret Service answers and it is installed, then creates or unlocks the
// collection, the keyring's own prompt asking.
Task<void> prepareLinuxKeyring();
Task<void> prepareLinuxKeyring(std::shared_ptr<SecureKeyring> keyring);
// Starts the passwords and keys manager, detached.
Task<void> openLinuxKeyringSettings();

// ssh-keyscan of this computer's Ed25519 host key on 127.0.0.1; its output,
// or the empty text when it fails. Fails when it cannot start.
Task<std::string> sshKeyscanLocal();
Task<std::string> sshKeyscanLocal(LinuxHostSystem system);

}  // namespace vessa
