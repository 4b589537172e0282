#pragma once

// Claude Code's sub-agent meta files beside a session transcript: which
// tool call started which sub-agent, and whether one wrote recently.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

struct SubagentMeta {
  // Tool-use id to sub-agent id.
  std::map<std::string, std::string> ids;
  // A sub-agent transcript changed within the last two minutes.
  bool recentActivity = false;

  bool operator==(const SubagentMeta&) const = default;
};

std::string subagentMetaCommand(std::string_view transcriptPath);
// Absent when the probe did not run to its end.
std::optional<SubagentMeta> parseSubagentMeta(std::string_view output);

}  // namespace vessa
