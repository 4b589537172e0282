#pragma once

// Why a transcript cannot be read on its host: what the probe found.

#include <cstdint>
#include <optional>
#include <string>

namespace vessa {

struct TranscriptDiagnostic {
  // The probe printed its final marker.
  bool complete = false;
  std::optional<std::string> path;
  std::optional<bool> directoryExists;
  std::optional<bool> directorySearchable;
  std::optional<bool> fileExists;
  std::optional<bool> fileReadable;
  std::optional<std::int64_t> size;
  std::optional<std::string> user;
  // The transcript path recorded on the agent's tmux session.
  std::optional<std::string> boundTranscriptPath;
  // The command running in that tmux pane.
  std::optional<std::string> paneCommand;

  // The agent's tmux session writes to another transcript than the probed one.
  bool pathMismatch() const;
  // The pane is back at a shell: the agent exited.
  bool agentExited() const;

  bool operator==(const TranscriptDiagnostic&) const = default;
};

}  // namespace vessa
