#pragma once

// The one host command a chat runs every cycle on its agent's tmux session,
// and the reading of its output: pane, compaction marker and prompt files.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "domain/observation/agent_prompt_detect.h"
#include "domain/observation/agent_turn_phase.h"

namespace vessa {

inline constexpr std::string_view kLiveCompactionMarker = "__VESSA_COMPACTION__";
inline constexpr std::string_view kLivePromptFilesMarker = "###VC_HOOK_APPROVAL###";

// A script for sh. Prompt files are read only for an id made of letters,
// digits, "_" and "-", since the id becomes part of a file name.
std::string agentLiveStatusCommand(std::string_view tmuxName, std::string_view terminalSessionId);

struct LiveStatusOutput {
  std::string_view pane;
  // After the compaction marker, when the capture succeeded.
  std::optional<std::string_view> compaction;
  // After the prompt-file marker, when the command printed it.
  std::optional<std::string_view> promptFiles;
};

LiveStatusOutput splitLiveStatusOutput(std::string_view output);

// Equal for menus that need no new emission; a moved cursor changes it.
std::string promptMenuSignature(const std::vector<AgentPromptMenu>& menus);

// Elapsed times under a second apart are one turn, so that the pane's
// second counter ticking over is not a change.
bool sameTurn(const std::optional<AgentTurnState>& a, const std::optional<AgentTurnState>& b);

// The prompt files' menus, oldest first; the pane's own menu only when the
// files give none.
std::vector<AgentPromptMenu> promptMenusFor(std::optional<std::string_view> promptFiles, std::string_view pane,
                                            Instant now);

}  // namespace vessa
