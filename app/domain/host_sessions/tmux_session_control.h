#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/host_sessions/guarded_session_kill_result.h"
#include "domain/host_sessions/tmux_launch.h"
#include "domain/host_sessions/tmux_agent_binding.h"

namespace vessa {

// Command names of a pane in which nothing runs but a shell.
inline constexpr std::array<std::string_view, 4> kPlainShells = {"sh", "bash", "zsh", "fish"};
// Names of the sessions the application creates, agents and terminals alike.
inline constexpr std::string_view kAppSessionPrefix = "vc-";

inline constexpr std::string_view kPaneNonShellProcessMarker = "###VC_PANE_NON_SHELL_PROCESS";
inline constexpr std::string_view kGuardedKillMissingMarker = "###VC_GUARDED_KILL_MISSING";
inline constexpr std::string_view kGuardedKillRefusedMarker = "###VC_GUARDED_KILL_REFUSED";
inline constexpr std::string_view kGuardedKillKilledMarker = "###VC_GUARDED_KILL_KILLED";
inline constexpr std::string_view kGuardedKillDoneMarker = "###VC_GUARDED_KILL_OK";
inline constexpr std::string_view kReapedMarker = "###VC_REAPED:";
inline constexpr std::string_view kReapDoneMarker = "###VC_REAP_OK";

// Targets that name a session exactly: a bare name also matches any session
// it is a prefix of, so a kill or attach could reach the wrong session.
std::string exactSessionTarget(std::string_view sessionName);
// The same for commands that take a pane or window (the session's current).
std::string exactSessionPaneTarget(std::string_view sessionName);

// An awk program that reads `ps -Ao pid=,ppid=,command=` lines and prints
// kPaneNonShellProcessMarker when the process `root` (or, when it is gone,
// any child of it) or any descendant is something other than a plain shell.
const std::string& processWalkAwkProgram();

// Each complete command starts with the agent path prefix.
std::string killSessionCommand(std::string_view sessionName);
// Ends the session by its tmux id, so a name with quotes or spaces does not
// matter; none unless the id is a dollar sign and digits.
std::optional<std::string> killSessionByIdCommand(std::string_view sessionId);
// Kills the session only when nothing but plain shells runs in its pane
// (with `allowLiveAgent`, whatever runs, as long as the pane's process can be
// seen); ends with kGuardedKillDoneMarker.
std::string guardedKillSessionCommand(std::string_view sessionName, bool allowLiveAgent = false);
GuardedSessionKillResult parseGuardedKillResult(std::string_view output);

// Kills (or with `dryRun` only lists) the detached "vc-" sessions whose pane
// runs only a plain shell and that were idle at least `idleSeconds`.
std::string reapIdleSessionsCommand(long long idleSeconds, bool dryRun = false);
struct ReapedSessions {
  std::vector<std::string> names;
  // The final marker was seen; names listed without it were still reaped.
  bool complete = false;

  bool operator==(const ReapedSessions&) const = default;
};
ReapedSessions parseReapedSessions(std::string_view output);

// Creates the session when missing, otherwise attaches; mouse on and status
// line off either way. A piece without the path prefix.
std::string attachCommand(const std::optional<std::string>& workingDirectory, std::string_view sessionName);
std::string attachShellCommand(const std::optional<std::string>& workingDirectory, std::string_view sessionName);
std::string attachExistingShellCommand(std::string_view sessionName);
// Opening a terminal on an agent's session takes two commands: `prepare`,
// run with its input (runWithInput), makes the session and starts the agent
// in it when missing, then writes the binding; `attach` is the terminal's
// command. The launch script (with the token) travels as `prepare`'s input,
// never in the terminal's command line; the agent waits up to 3 s for the
// terminal to attach.
struct AgentAttachCommands {
  HostCommandWithInput prepare;
  std::string attach;

  bool operator==(const AgentAttachCommands&) const = default;
};
AgentAttachCommands agentAttachCommand(std::string_view launchCommandLine, const TmuxAgentBinding& binding,
                                       const std::optional<std::string>& workingDirectory,
                                       std::string_view initialPrompt,
                                       const std::optional<std::string>& screenAccessToken,
                                       std::string_view sessionName,
                                       const std::optional<AgentCliProfile>& profile = std::nullopt);

// Renames only when no session has the new name yet; never fails.
std::string renameSessionCommand(std::string_view oldName, std::string_view newName);

}  // namespace vessa
