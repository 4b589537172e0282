#include "domain/transcripts/transcript_diagnostic.h"

#include <string_view>

namespace vessa {

bool TranscriptDiagnostic::pathMismatch() const {
  return boundTranscriptPath && path && !boundTranscriptPath->empty() && !path->empty() && *boundTranscriptPath != *path;
}

bool TranscriptDiagnostic::agentExited() const {
  if (!paneCommand) return false;
  std::string_view command = *paneCommand;
  if (const auto slash = command.rfind('/'); slash != std::string_view::npos) command.remove_prefix(slash + 1);
  if (command.starts_with('-')) command.remove_prefix(1);
  return command == "sh" || command == "bash" || command == "zsh" || command == "fish";
}

}  // namespace vessa
