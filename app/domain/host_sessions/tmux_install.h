#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vessa {

// The platforms the application carries a private tmux for.
enum class BundledTmuxTarget { macos, linuxX64, linuxArm64 };

// Where the private tmux goes on every host, below the home directory.
inline constexpr std::string_view kPrivateTmuxDirectory = ".vessalink/bin";
inline constexpr std::string_view kPrivateTmuxName = "tmux";

inline constexpr std::string_view kTmuxChmodMarker = "__VESSA_TMUX_CHMOD_OK__";
inline constexpr std::string_view kTmuxVerifyMarker = "__VESSA_TMUX_VERIFY_OK__";
inline constexpr std::string_view kTmuxInstallExitMarker = "__VESSA_TMUX_INSTALL_EXIT__";
inline constexpr std::string_view kManualTmuxInstallAdvice = "brew install tmux (macOS) or apt-get install tmux (Linux)";
inline constexpr std::string_view kTmuxInstallFailedMessage = "tmux installation failed";
// Longest message a failed install reports: the end of a longer text.
inline constexpr std::size_t kTmuxInstallMessageLimit = 200;

struct RemoteTmuxInstalled {
  bool operator==(const RemoteTmuxInstalled&) const = default;
};
// The command the user should run on the host.
struct RemoteTmuxNeedsManual {
  std::string command;
  bool operator==(const RemoteTmuxNeedsManual&) const = default;
};
struct RemoteTmuxInstallFailed {
  std::string message;
  bool operator==(const RemoteTmuxInstallFailed&) const = default;
};
using RemoteTmuxInstallResult = std::variant<RemoteTmuxInstalled, RemoteTmuxNeedsManual, RemoteTmuxInstallFailed>;

// The private executable's path below the application's directory; none
// for macos, which this platform carries no executable for.
std::optional<std::string_view> bundledTmuxRelativePath(BundledTmuxTarget target);
// From `uname -sm` of a remote host ("Linux x86_64").
std::optional<BundledTmuxTarget> remoteTmuxTarget(std::string_view unameOutput);
// From `uname -m` on this computer, which also knows "amd64".
std::optional<BundledTmuxTarget> localTmuxTarget(std::string_view machineOutput);

// Complete commands, each starting with the agent path prefix where the
// steps need PATH.
std::string remoteUnameCommand();
std::string remoteHomeCommand();
std::string chmodPrivateTmuxCommand(std::string_view path);
std::string verifyPrivateTmuxCommand(std::string_view path);
bool privateTmuxVerified(std::string_view output);
std::string detectRemotePackageManagerCommand();

// The package managers an install runs through. Every command shown to the
// user or run on the host is fixed per manager, never taken from host output.
enum class HostPackageManager { brew, apt, dnf, apk };
// The word detectRemotePackageManagerCommand printed, trimmed; none for
// anything else, "none" included.
std::optional<HostPackageManager> hostPackageManagerFrom(std::string_view detectOutput);
// Run unattended: `sudo -n` where the manager needs root.
std::string packageInstallCommand(HostPackageManager manager);
// For the user to run on the host: plain `sudo` where it needs root.
std::string manualTmuxInstallCommand(HostPackageManager manager);
std::string packageInstallScript(HostPackageManager manager);
std::string tmuxOnPathCommand();

struct PackageInstallOutcome {
  // -1 when the output lacks the exit marker.
  int exitCode = -1;
  std::string output;

  bool operator==(const PackageInstallOutcome&) const = default;
};
PackageInstallOutcome parsePackageInstallOutput(std::string_view output);

// What the package manager's run means, once tmux was (or was not) found on
// PATH after it.
RemoteTmuxInstallResult remoteInstallResult(HostPackageManager manager, const PackageInstallOutcome& outcome,
                                            bool tmuxOnPath);
// A failure message cut to its last kTmuxInstallMessageLimit characters.
RemoteTmuxInstallFailed remoteInstallFailure(std::string_view message);

}  // namespace vessa
