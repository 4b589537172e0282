#pragma once

// The permission, sandbox and approval values the installed CLIs accept, as
// their own --help texts list them: the lists change between CLI versions.

#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// Each list in the help's order, without repeats; empty when nothing was
// read for the flag. All empty is what callers use when the probe fails.
struct CliAgentOptions {
  std::vector<std::string> claudePermissionModes;
  std::vector<std::string> codexSandboxModes;
  std::vector<std::string> codexApprovalPolicies;
  std::vector<std::string> grokPermissionModes;

  bool operator==(const CliAgentOptions&) const = default;
};

// The host commands, each behind the agent PATH prefix; Codex prints its
// top-level help and then that of `codex exec`.
std::string claudeOptionsCommand();
std::string codexOptionsCommand();
std::string grokOptionsCommand();

CliAgentOptions parseCliAgentOptions(std::string_view claudeHelp, std::string_view codexHelp,
                                     std::string_view grokHelp);

// The values listed for the flag's first mention, up to the next option
// line: quoted after "choices:", a bracketed "[possible values: ...]", or a
// "Possible values:" list of "- value" lines.
std::vector<std::string> parseFlagChoices(std::string_view help, std::string_view flag);

// The last resort for a value without a label: bypassPermissions reads
// "Bypass Permissions", workspace-write "Workspace Write".
std::string humanizeOptionValue(std::string_view value);

}  // namespace vessa
