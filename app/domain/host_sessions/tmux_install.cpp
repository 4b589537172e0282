#include "domain/host_sessions/tmux_install.h"

#include "core/text/ascii_text.h"
#include "core/text/regex.h"
#include "core/io/shell_quote.h"
#include "core/text/utf16.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/host_output/marker_output.h"

namespace vessa {

namespace {

constexpr std::string_view kSudo = "sudo ";

}  // namespace

std::optional<std::string_view> bundledTmuxRelativePath(BundledTmuxTarget target) {
  switch (target) {
    case BundledTmuxTarget::linuxX64:
      return "data/vessalink_helpers/linux/x86_64/tmux";
    case BundledTmuxTarget::linuxArm64:
      return "data/vessalink_helpers/linux/aarch64/tmux";
    case BundledTmuxTarget::macos:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<BundledTmuxTarget> remoteTmuxTarget(std::string_view unameOutput) {
  auto parts = splitAsciiSpace(trimAsciiSpace(unameOutput));
  if (parts.size() < 2) return std::nullopt;
  const auto system = parts[0];
  const auto machine = parts[1];
  if (system == "Darwin" && (machine == "arm64" || machine == "x86_64")) return BundledTmuxTarget::macos;
  if (system == "Linux" && machine == "x86_64") return BundledTmuxTarget::linuxX64;
  if (system == "Linux" && (machine == "aarch64" || machine == "arm64")) return BundledTmuxTarget::linuxArm64;
  return std::nullopt;
}

std::optional<BundledTmuxTarget> localTmuxTarget(std::string_view machineOutput) {
  const auto machine = trimAsciiSpace(machineOutput);
  if (machine == "x86_64" || machine == "amd64") return BundledTmuxTarget::linuxX64;
  if (machine == "aarch64" || machine == "arm64") return BundledTmuxTarget::linuxArm64;
  return std::nullopt;
}

std::string remoteUnameCommand() { return agentPathPrefix() + "uname -sm"; }

std::string remoteHomeCommand() { return "printf %s \"$HOME\""; }

std::string chmodPrivateTmuxCommand(std::string_view path) {
  return "chmod 755 " + shellQuote(path) + " 2>/dev/null && " + printMarkerLine(kTmuxChmodMarker);
}

std::string verifyPrivateTmuxCommand(std::string_view path) {
  return shellQuote(path) + " -V 2>/dev/null && " + printMarkerLine(kTmuxVerifyMarker);
}

bool privateTmuxVerified(std::string_view output) {
  return trimAsciiSpace(output).starts_with("tmux") && output.find(kTmuxVerifyMarker) != std::string_view::npos;
}

std::string detectRemotePackageManagerCommand() {
  return agentPathPrefix() +
         "if command -v brew >/dev/null 2>&1; then echo brew; elif command -v apt-get >/dev/null 2>&1; then echo apt; "
         "elif command -v dnf >/dev/null 2>&1; then echo dnf; elif command -v apk >/dev/null 2>&1; then echo apk; "
         "else echo none; fi";
}

std::optional<HostPackageManager> hostPackageManagerFrom(std::string_view detectOutput) {
  const auto word = trimAsciiSpace(detectOutput);
  if (word == "brew") return HostPackageManager::brew;
  if (word == "apt") return HostPackageManager::apt;
  if (word == "dnf") return HostPackageManager::dnf;
  if (word == "apk") return HostPackageManager::apk;
  return std::nullopt;
}

std::string manualTmuxInstallCommand(HostPackageManager manager) {
  switch (manager) {
    case HostPackageManager::brew:
      return "brew install tmux";
    case HostPackageManager::apt:
      return "sudo apt-get install -y tmux";
    case HostPackageManager::dnf:
      return "sudo dnf install -y tmux";
    case HostPackageManager::apk:
      return "sudo apk add tmux";
  }
  return std::string(kManualTmuxInstallAdvice);
}

std::string packageInstallCommand(HostPackageManager manager) {
  auto command = manualTmuxInstallCommand(manager);
  if (command.starts_with(kSudo)) command.insert(kSudo.size(), "-n ");
  return command;
}

std::string packageInstallScript(HostPackageManager manager) {
  return agentPathPrefix() + packageInstallCommand(manager) + " 2>&1; exit_code=$?; printf \"\\n" +
         std::string(kTmuxInstallExitMarker) + "%s\\n\" \"$exit_code\"";
}

std::string tmuxOnPathCommand() { return agentPathPrefix() + "command -v tmux 2>/dev/null"; }

PackageInstallOutcome parsePackageInstallOutput(std::string_view output) {
  static const Regex exitLine("\\n" + std::string(kTmuxInstallExitMarker) + "(\\d+)\\s*$");
  auto match = exitLine.match(output);
  if (!match) return {-1, std::string(output)};
  auto status = parseWholeInteger(*match->group(1));
  const bool fits = status && *status >= 0 && *status <= 255;
  return {fits ? static_cast<int>(*status) : -1, std::string(output.substr(0, match->start()))};
}

RemoteTmuxInstallResult remoteInstallResult(HostPackageManager manager, const PackageInstallOutcome& outcome,
                                            bool tmuxOnPath) {
  if (tmuxOnPath) return RemoteTmuxInstalled{};
  const auto manual = manualTmuxInstallCommand(manager);
  // Unattended sudo failing most likely wanted a password the user can give.
  if (manual.starts_with(kSudo) && outcome.exitCode != 0) return RemoteTmuxNeedsManual{manual};
  auto message = trimAsciiSpace(outcome.output);
  return remoteInstallFailure(message.empty() ? kTmuxInstallFailedMessage : message);
}

RemoteTmuxInstallFailed remoteInstallFailure(std::string_view message) {
  const auto length = utf16Length(message);
  if (length <= kTmuxInstallMessageLimit) return {std::string(message)};
  return {std::string(utf16Substring(message, length - kTmuxInstallMessageLimit, length))};
}

}  // namespace vessa
