#pragma once

#include <optional>
#include <string>
#include <variant>

#include "domain/agent_cli/agent_brand.h"
#include "domain/agent_cli/agent_cli_install.h"
#include "domain/agent_cli/agent_cli_tool.h"
#include "domain/agent_cli/agent_login_state.h"
#include "domain/agent_cli/bootstrap_probe.h"

namespace vessa {

struct BootstrapUnknown {
  bool operator==(const BootstrapUnknown&) const = default;
};
struct BootstrapProbing {
  bool operator==(const BootstrapProbing&) const = default;
};
struct BootstrapOffline {
  bool operator==(const BootstrapOffline&) const = default;
};
struct BootstrapUnsupported {
  std::string message;
  // The card shows nothing.
  bool hidden = false;
  bool operator==(const BootstrapUnsupported&) const = default;
};
struct BootstrapNotInstalled {
  std::string installCommand;
  // The host user is root: the card asks before an install runs.
  bool hostUserIsRoot = false;
  bool operator==(const BootstrapNotInstalled&) const = default;
};
struct BootstrapInstalling {
  AgentCliInstallStage stage = AgentCliInstallStage::preflight;
  std::string installCommand;
  bool operator==(const BootstrapInstalling&) const = default;
};
struct BootstrapNeedsLogin {
  std::string path;
  std::optional<std::string> version;
  bool operator==(const BootstrapNeedsLogin&) const = default;
};
struct BootstrapAuthenticating {
  AgentLoginState loginState;
  bool operator==(const BootstrapAuthenticating&) const = default;
};
struct BootstrapSignInFailed {
  std::string path;
  std::optional<std::string> version;
  std::string reason;
  std::optional<std::string> detail;
  bool operator==(const BootstrapSignInFailed&) const = default;
};
struct BootstrapFailed {
  std::string message;
  std::optional<std::string> installCommand;
  bool operator==(const BootstrapFailed&) const = default;
};
struct BootstrapReady {
  std::string path;
  std::optional<std::string> version;
  std::optional<std::string> email;
  bool operator==(const BootstrapReady&) const = default;
};

using AgentBootstrapState =
    std::variant<BootstrapUnknown, BootstrapProbing, BootstrapOffline, BootstrapUnsupported, BootstrapNotInstalled,
                 BootstrapInstalling, BootstrapNeedsLogin, BootstrapAuthenticating, BootstrapSignInFailed,
                 BootstrapFailed, BootstrapReady>;

// The CLI a brand runs on: Z.ai on Claude Code, DeepSeek on Codex.
AgentCliTool cliToolOfBrand(AgentBrand brand);

// What a probe answer means for starting the brand: ready, what is missing,
// or why it cannot run here.
AgentBootstrapState mapBootstrapProbe(AgentBrand brand, const BootstrapProbeResult& result,
                                      const AgentCliInstallSources& sources);

// The first non-empty `email` text found depth first in a JSON detail; none
// for a detail that is not JSON.
std::optional<std::string> emailFromAuthDetail(const std::optional<std::string>& detail);

// Whether a probe answer may replace the shown state: `expectedIsCurrent`
// says the state has not moved since the probe began, and a shown sign-in
// failure gives way only to a ready answer.
bool mayCommitProbe(bool expectedIsCurrent, const AgentBootstrapState& current, const AgentBootstrapState& next);

// The error texts that say the host could not be reached.
bool isConnectionFailureText(std::string_view text);

}  // namespace vessa
