#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// The hook configuration files of the agent CLIs as the hook installer edits
// them: every merge first strips the installer's own entries (found by the
// marker in their command), then adds them again at the end, so a merge run
// twice gives the same text. Entries of anyone else are never changed.
// Results are compact JSON with the file's key order kept. A text that is
// not a JSON object fails with FormatError ("Claude settings must be a JSON
// object", "Claude hooks must be a JSON object", "Claude hook event X must
// be a JSON array"); none means the file does not exist.

// Markers of the installer's scripts in a hook command.
inline constexpr std::string_view kPromptCaptureMarker = "prompt_capture.py";
inline constexpr std::string_view kMessageDisplayMarker = "message_display.sh";
inline constexpr std::string_view kClaudeBindMarker = "session_bind.sh";
inline constexpr std::string_view kCodexBindMarker = "codex_session_bind.py";
inline constexpr std::string_view kCodexApprovalMarker = "codex_approval.py";
// Every entry that runs one of the installer's scripts.
inline constexpr std::string_view kAnyHookMarker = ".vessalink/hooks/";

// The Codex home that the host's own CODEX_HOME names, expanded on the host.
inline constexpr std::string_view kHostCodexHome = "${CODEX_HOME:-$HOME/.codex}";

std::string mergeClaudeSettings(const std::optional<std::string>& text);
std::string mergeClaudeHostSettings(const std::optional<std::string>& text, bool initializeOnboarding);
std::string mergeClaudeUserConfig(const std::optional<std::string>& text);
std::string mergeCodexHooks(const std::optional<std::string>& text);
std::string mergeCodexSessionHooks(const std::optional<std::string>& text);
// Owns the whole top-level `vessalink` key and replaces it.
std::string mergeAntigravityHooks(const std::optional<std::string>& text);
// Removes every hook whose command contains `marker`; groups and events left
// empty go, and so does an emptied `hooks`.
std::string stripHooks(std::string_view text, std::string_view marker);

// Configuration roots on the host ($HOME/.claude, $HOME/.codex unless a
// non-blank directory is given, trimmed).
std::string claudeConfigRoot(const std::optional<std::string>& claudeConfigDir);
std::string claudeUserConfigPath(const std::optional<std::string>& claudeConfigDir);
std::string codexConfigRoot(const std::optional<std::string>& codexConfigHome);

// A path for a host script: a leading $HOME or ${CODEX_HOME:-$HOME/.codex}
// expands, the rest is single-quoted.
std::string hookPathExpression(std::string_view path);

// The trust script's output holds a JSON object line whose `ok` is true.
bool codexTrustSucceeded(std::string_view output);

}  // namespace vessa
