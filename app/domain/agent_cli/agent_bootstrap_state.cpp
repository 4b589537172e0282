/*
 * Turns the answer of a remote probe into the setup state shown for a brand, and decides whether
 * that state may replace the current one. The brand is first reduced to the CLI it runs on, whose
 * entry in the probe result then drives the choice. Everything here is a pure function of its
 * arguments, so the caller holds the state and applies the result.
 */
#include "domain/agent_cli/agent_bootstrap_state.h"

#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/text/json.h"

namespace vessa {

// A login state added to the variant counts as unfinished until it is listed here.
bool isFinalLoginState(const AgentLoginState& state) {
  return std::holds_alternative<LoginReady>(state) || std::holds_alternative<LoginFailed>(state) ||
         std::holds_alternative<LoginCancelled>(state) || std::holds_alternative<LoginDisconnected>(state);
}

AgentCliTool cliToolOfBrand(AgentBrand brand) {
  switch (brand) {
    case AgentBrand::claude:
    case AgentBrand::zai: return AgentCliTool::claude;
    case AgentBrand::codex:
    case AgentBrand::deepseek: return AgentCliTool::codex;
    case AgentBrand::grok: return AgentCliTool::grok;
    case AgentBrand::pi: return AgentCliTool::pi;
    case AgentBrand::omp: return AgentCliTool::omp;
    case AgentBrand::antigravity: return AgentCliTool::antigravity;
  }
  return AgentCliTool::claude;
}

namespace {

// An object's own email is tried before its members, and an empty one does not end the search:
// {"email":"","account":{"email":"x"}} gives x.
std::optional<std::string> findEmail(const Json& value) {
  if (value.is_object()) {
    auto email = value.find("email");
    if (email != value.end() && email->is_string() && !email->get<std::string>().empty()) {
      return email->get<std::string>();
    }
    for (const auto& [key, member] : value.items()) {
      if (auto found = findEmail(member)) return found;
    }
  } else if (value.is_array()) {
    for (const auto& element : value) {
      if (auto found = findEmail(element)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> emailFromAuthDetail(const std::optional<std::string>& detail) {
  if (!detail) return std::nullopt;
  try {
    return findEmail(parseJson(*detail));
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

AgentBootstrapState mapBootstrapProbe(AgentBrand brand, const BootstrapProbeResult& result,
                                      const AgentCliInstallSources& sources) {
  if (result.status == BootstrapProbeStatus::unsupportedRemoteShell) {
    return BootstrapUnsupported{"Agent setup requires a macOS or Linux POSIX shell.", false};
  }
  const auto tool = cliToolOfBrand(brand);
  // This is empty when the sources cannot serve the tool, so a not-installed state can carry an
  // empty command.
  const auto installCommand = installCommandFor(tool, sources);
  const auto* probe = result.tool(agentCliToolName(tool));
  if (!probe || probe->status == ToolProbeStatus::missing) {
    return BootstrapNotInstalled{installCommand, result.hostUserIsRoot};
  }
  // Both the ready and the needs-login state carry a path, so this must come before the
  // dereference below.
  if (!probe->path) return BootstrapFailed{"The agent CLI path could not be resolved.", installCommand};
  const auto& path = *probe->path;
  const auto& version = probe->version;
  const bool antigravity = brand == AgentBrand::antigravity;
  auto ready = [&](bool withEmail) {
    return BootstrapReady{path, version, withEmail ? emailFromAuthDetail(probe->authDetail) : std::nullopt};
  };
  // These brands borrow another brand's CLI, and the probe entry was looked up under that CLI.
  // Being installed is enough for them, and no email is taken from its login detail.
  if (brand == AgentBrand::zai || brand == AgentBrand::deepseek) return ready(false);
  switch (probe->status) {
    case ToolProbeStatus::probeFailed:
      // For these three a failed status check does not block use. Only antigravity still tries to
      // read an email from the detail.
      if (brand == AgentBrand::pi || brand == AgentBrand::omp || antigravity) return ready(antigravity);
      return BootstrapFailed{"The agent CLI authentication status could not be verified.", std::nullopt};
    case ToolProbeStatus::credentialsPresentUnverified:
      // Unverified credentials are enough for these brands, while codex and pi, for example, are
      // sent to login.
      if (brand == AgentBrand::claude || brand == AgentBrand::grok || antigravity) return ready(antigravity);
      return BootstrapNeedsLogin{path, version};
    case ToolProbeStatus::installedUnauthenticated:
    case ToolProbeStatus::installedPathHidden: return BootstrapNeedsLogin{path, version};
    case ToolProbeStatus::ready: return ready(antigravity || brand == AgentBrand::claude);
    // Already answered above the switch; the case keeps every status listed and leads to the same
    // answer.
    case ToolProbeStatus::missing: break;
  }
  return BootstrapNotInstalled{installCommand, result.hostUserIsRoot};
}

bool mayCommitProbe(bool expectedIsCurrent, const AgentBootstrapState& current, const AgentBootstrapState& next) {
  if (!expectedIsCurrent) return false;
  // Without this a later needs-login or failed answer would wipe the reason of the sign-in failure
  // from view.
  if (std::holds_alternative<BootstrapSignInFailed>(current) &&
      (std::holds_alternative<BootstrapNeedsLogin>(next) || std::holds_alternative<BootstrapFailed>(next))) {
    return false;
  }
  return true;
}

bool isConnectionFailureText(std::string_view text) {
  auto lowered = lowerCaseAscii(text);
  // Cues must be written in lower case because only the text is folded: "Request Timed Out"
  // matches "timed out".
  for (const char* cue : {"not connected", "unreachable", "timed out", "timeout"}) {
    if (lowered.find(cue) != std::string::npos) return true;
  }
  return false;
}

}  // namespace vessa
