#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "domain/agent_cli/agent_cli_tool.h"

namespace vessa {

// `download` exists for the card's stage strip and is never reported.
enum class AgentCliInstallStage { preflight, download, install, verify };

// A vendor's published installer; the digest pins it where one is known.
struct AgentCliInstallerSource {
  std::string url;
  std::optional<std::string> sha256;
  bool operator==(const AgentCliInstallerSource&) const = default;
};

// Where the installers come from: configuration, not code, so a test (or
// an administrator) can point them elsewhere. Pi installs only with the
// digest of the host's target configured.
struct AgentCliInstallSources {
  std::map<AgentCliTool, AgentCliInstallerSource> installers;
  // The release download folder, ending before "/pi-<target>.tar.gz".
  std::string piReleaseUrl;
  // "linux-x64", "linux-arm64", "darwin-x64", "darwin-arm64" to the
  // archive's SHA-256.
  std::map<std::string, std::string> piDigests;
  bool operator==(const AgentCliInstallSources&) const = default;
};

// The vendors' addresses this build knows; no Pi digest is configured.
AgentCliInstallSources defaultAgentCliInstallSources();

enum class InstallFetcher { curl, wget };

// Why an install cannot run from these sources (none configured, not
// HTTPS, no Pi digest at all), or none.
std::optional<std::string> installSourceProblem(AgentCliTool tool, const AgentCliInstallSources& sources);

// The command shown, copied and run: the installer fetched over HTTPS only
// into a private temporary file, checked against its digest where one is
// configured, run from the file and removed. Never a pipe into a shell.
// Empty when installSourceProblem has an answer.
std::string installCommandFor(AgentCliTool tool, const AgentCliInstallSources& sources,
                              InstallFetcher fetcher = InstallFetcher::curl);

inline constexpr std::string_view kPiReleaseVersion = "0.85.0";

struct AgentCliInstalled {
  std::string path;
  // A command for the user to run for extras the CLI needs (Codex's bwrap
  // and sqlite3), which the install never runs with sudo itself.
  std::optional<std::string> extrasCommand;
  bool operator==(const AgentCliInstalled&) const = default;
};
struct AgentCliNeedsManual {
  std::string reason;
  std::string command;
  bool operator==(const AgentCliNeedsManual&) const = default;
};
struct AgentCliInstallFailed {
  AgentCliInstallStage stage = AgentCliInstallStage::preflight;
  std::optional<int> exitCode;
  // At most 200 characters.
  std::string message;
  bool operator==(const AgentCliInstallFailed&) const = default;
};
using AgentCliInstallResult = std::variant<AgentCliInstalled, AgentCliNeedsManual, AgentCliInstallFailed>;

// The last 200 characters (UTF-16 units) of a text.
std::string installMessageTail(std::string_view text);

// Preflight: the fetcher's path ("none" without curl and wget) and the
// host's "uname -s"-"uname -m".
std::string installPreflightScript();
struct InstallPreflight {
  std::optional<InstallFetcher> fetcher;
  std::string platform;
};
InstallPreflight parseInstallPreflight(std::string_view output);

// "linux-x64" for "Linux-x86_64" and so on; none for other systems.
std::optional<std::string> piTargetFor(std::string_view platform);

// The command with its output and errors merged and its exit status on a
// final marker line.
std::string installRunScript(const std::string& command);
std::string verifyInstallScript(AgentCliTool tool);
// The status of the final marker and the trimmed text before it; a marker
// followed by anything else counts as none.
struct MarkedOutput {
  std::optional<int> exitCode;
  std::string text;
};
MarkedOutput parseInstallRun(std::string_view output);
MarkedOutput parseVerifyRun(std::string_view output);
// Verified output: the executable's path then its version; none unless both.
std::optional<std::string> verifiedCliPath(std::string_view textBeforeMarker);

// Codex's extras check on Linux: which of bwrap and sqlite3 are missing
// and the package manager that could add them; nothing is installed.
std::string codexExtrasScript();
// The package-manager command for what is missing, or none.
std::optional<std::string> codexExtrasCommand(std::string_view output);

}  // namespace vessa
