#include "domain/host_sessions/tmux_install.h"

#include "core/ascii_text.h"
#include "core/regex.h"
#include "core/shell_quote.h"
#include "core/utf16.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/host_sessions/marker_output.h"

namespace vessa {

namespace {

constexpr std::string_view kPasswordlessSudo = "sudo -n ";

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

std::optional<std::string> packageInstallCommandFor(std::string_view packageManager) {
  const auto word = trimAsciiSpace(packageManager);
  if (word == "brew") return "brew install tmux";
  if (word == "apt") return "sudo -n apt-get install -y tmux";
  if (word == "dnf") return "sudo -n dnf install -y tmux";
  if (word == "apk") return "sudo -n apk add tmux";
  return std::nullopt;
}

std::string packageInstallScript(std::string_view installCommand) {
  return agentPathPrefix() + std::string(installCommand) + " 2>&1; exit_code=$?; printf \"\\n" +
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

RemoteTmuxInstallResult remoteInstallResult(std::string_view installCommand, const PackageInstallOutcome& outcome,
                                            bool tmuxOnPath) {
  if (tmuxOnPath) return RemoteTmuxInstalled{};
  if (installCommand.starts_with(kPasswordlessSudo) && outcome.exitCode != 0) {
    return RemoteTmuxNeedsManual{"sudo " + std::string(installCommand.substr(kPasswordlessSudo.size()))};
  }
  auto message = trimAsciiSpace(outcome.output);
  return remoteInstallFailure(message.empty() ? kTmuxInstallFailedMessage : message);
}

RemoteTmuxInstallFailed remoteInstallFailure(std::string_view message) {
  const auto length = utf16Length(message);
  if (length <= kTmuxInstallMessageLimit) return {std::string(message)};
  return {std::string(utf16Substring(message, length - kTmuxInstallMessageLimit, length))};
}

}  // namespace vessa
