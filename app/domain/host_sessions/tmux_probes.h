#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/host_sessions/tmux_session.h"
#include "domain/host_sessions/tmux_agent_binding.h"

namespace vessa {

inline constexpr std::string_view kSessionProbeLineMarker = "###VC_TMUX_LS:";
inline constexpr std::string_view kSessionProbeDoneMarker = "###VC_TMUX_LS_OK";
inline constexpr std::string_view kBackgroundAgentsMarker = "###BGAGENTS";
inline constexpr std::string_view kCaptureCandidateMarker = "###VC_CAPTURE_CANDIDATE:";
inline constexpr std::string_view kPromptProbeMarker = "###VC_PROMPT_PROBE:";
inline constexpr std::string_view kPromptFileMarker = "###VC_PROMPT_FILE:";
inline constexpr std::string_view kRunningMarker = "__VC_RUNNING__";
// Panes captured by one candidate capture; later candidates get no block.
inline constexpr std::size_t kMaxCaptureCandidates = 160;

// What the session probe says of one tmux session.
struct TmuxSessionState {
  std::string paneCommand;
  long long attachedClients = 0;
  long long activitySeconds = 0;

  bool operator==(const TmuxSessionState&) const = default;
};

// A pane to capture: the tmux session `tmuxName`, reported under `outputId`
// (an agent session id or runtime id).
struct CaptureCandidate {
  std::string outputId;
  std::string tmuxName;

  auto operator<=>(const CaptureCandidate&) const = default;
};

struct TmuxSessionNames {
  // In first-seen order, each once.
  std::vector<std::string> names;
  // The listing's final marker was seen; without it the names are a partial view.
  bool complete = false;

  bool contains(std::string_view name) const;
  bool operator==(const TmuxSessionNames&) const = default;
};

// Every command starts with the agent path prefix. The probe lists every
// session with its @vessa_ options, one kSessionProbeLineMarker line each.
std::string tmuxSessionProbeCommand();
// The session probe, then the live background Claude agents and the newest
// pending prompt files.
std::string machineProbeCommand();
std::string hasSessionProbe(std::string_view sessionName);
bool probeSaysRunning(std::string_view output);

// Captures the panes of the first kMaxCaptureCandidates candidates whose
// session exists, marking those in which a program runs; empty for none.
// The pane text travels escaped ("\" as "\\", "#" as "\#"), so no pane can
// print a marker of these outputs; capturedPaneText reads it back.
std::string candidateCaptureCommand(const std::vector<CaptureCandidate>& candidates);
// Blocks by candidate, as the capture printed them (the pane still escaped).
std::map<CaptureCandidate, std::string> parseCandidateCaptureBlocks(std::string_view output,
                                                                    const std::vector<CaptureCandidate>& candidates);
struct CapturedPane {
  bool runsProgram = false;
  std::string text;

  bool operator==(const CapturedPane&) const = default;
};
CapturedPane capturedPane(std::string_view block);

// The blocks as a kPromptProbeMarker section, in candidate order.
std::string assembleCandidateCaptureOutput(const std::vector<CaptureCandidate>& candidates,
                                           const std::map<CaptureCandidate, std::string>& blocks);
// The probe output with the section placed before its background agents.
std::string spliceProbeOutput(std::string_view section, std::string_view probeOutput);

TmuxSessionNames parseTmuxSessionNames(std::string_view output);
std::map<std::string, TmuxSessionState> parseTmuxSessionStates(std::string_view output);
// The probe's sessions as records: the name as id, the epoch as creation
// time, no windows; not attached and the epoch as activity without a state.
std::vector<TmuxSession> parseTmuxProbeSessions(std::string_view output);
std::set<std::string> parseBackgroundLiveSessionIds(std::string_view output);
std::set<std::string> parseNonShellProcessCaptureIds(std::string_view output);

// Which of `agentSessionIds` have a terminal in which their agent runs: a
// session bound to the id (by session id, else runtime id), or else a live
// session of the id's agent session name that no binding claims. Ids whose
// names collide (their first 8 characters agree) are ambiguous instead.
struct PresentTerminalSessionIds {
  std::vector<std::string> ambiguous;
  std::vector<std::string> present;

  bool operator==(const PresentTerminalSessionIds&) const = default;
};
PresentTerminalSessionIds presentTerminalSessionIds(const std::map<std::string, TmuxAgentBinding>& bindings,
                                                    const TmuxSessionNames& liveNames,
                                                    const std::map<std::string, TmuxSessionState>& states,
                                                    const std::vector<std::string>& agentSessionIds);

}  // namespace vessa
