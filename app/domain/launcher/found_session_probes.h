#pragma once

// The host scripts a launch runs while it looks for the session its agent
// opened, beside the readers of their answers.

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// Prints the rollout path the session's binding names, or else every
// rollout file that a process of the session's pane tree holds open, then
// "###VC_CODEX_PANE_ROLLOUT_OK"; read by parseCodexPaneRolloutProbe.
std::string codexPaneRolloutProbeCommand(std::string_view tmuxName);

// Prints the OMP session path that OMP recorded for the session's pane
// terminal under `configHome` (~/.omp/agent when none); nothing when there
// is none.
std::string ompTerminalSessionCommand(std::string_view tmuxName, const std::optional<std::string>& configHome);
// The first line when it is an absolute .jsonl path.
std::optional<std::string> parseOmpTerminalSessionPath(std::string_view output);

}  // namespace vessa
