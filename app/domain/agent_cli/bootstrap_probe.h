#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

enum class BootstrapProbeStatus { supported, unsupportedRemoteShell };

enum class ToolProbeStatus {
  missing,
  installedUnauthenticated,
  // Found only by the user's login shell, and not known to be signed in.
  installedPathHidden,
  credentialsPresentUnverified,
  probeFailed,
  // Signed in; for tools without a sign-in check: found.
  ready,
};

struct ToolProbe {
  ToolProbeStatus status = ToolProbeStatus::missing;
  std::optional<std::string> path;
  std::optional<std::string> version;
  // The CLI's raw sign-in answer; for agy a JSON object whose `email` the
  // script found in the CLI's log.
  std::optional<std::string> authDetail;

  bool operator==(const ToolProbe&) const = default;
};

struct BootstrapProbeResult {
  BootstrapProbeStatus status = BootstrapProbeStatus::unsupportedRemoteShell;
  std::optional<std::string> os;
  std::optional<std::string> arch;
  // The host user is root (uid 0), so an install there asks first.
  bool hostUserIsRoot = false;
  // Empty for an unsupported shell, else every name of bootstrapProbeToolNames.
  std::map<std::string, ToolProbe, std::less<>> tools;

  const ToolProbe* tool(std::string_view name) const;
  bool operator==(const BootstrapProbeResult&) const = default;
};

// The eleven names a supported result reports, in report order.
const std::vector<std::string>& bootstrapProbeToolNames();

// Configuration roots of the selected CLI profile; none means the CLI's
// default.
struct BootstrapProbeDirectories {
  std::optional<std::string> claudeConfigDir;
  std::optional<std::string> codexHome;
  std::optional<std::string> ompAgentDir;
  std::optional<std::string> piAgentDir;
};

// One script for `sh -s` that reports, for each requested tool with known
// locations, where it is, its version and whether it is signed in. Every
// check is bounded (3 s, the login-shell lookup 6 s) and every value line
// is cut to 2048 bytes on the host.
std::string bootstrapProbeScript(const BootstrapProbeDirectories& directories,
                                 const std::vector<std::string>& toolNames);

// Never fails: output of a shell that did not run the script, or of a
// system other than Linux and Darwin, is `unsupportedRemoteShell`.
BootstrapProbeResult parseBootstrapProbe(std::string_view output);

// " (v2.1.3)" for a version that begins with a digit, " (build 7)" for
// another, nothing for none or a blank one.
std::string toolVersionSuffix(const std::optional<std::string>& version);

}  // namespace vessa
