#include "domain/launcher/antigravity_binding.h"

#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/host_output/marker_output.h"
#include "domain/host_sessions/tmux_session_control.h"

namespace vessa {

std::string antigravityBindingCommand(std::string_view tmuxName) {
  const auto target = shellQuote(exactSessionPaneTarget(tmuxName));
  auto read = [&](std::string_view variable, std::string_view option) {
    return std::string(variable) + "=$(tmux show-options -qv -t " + target + " " + std::string(option) +
           " 2>/dev/null); ";
  };
  return agentPathPrefix() + "i=0; while [ \"$i\" -lt 50 ]; do " + read("id", "@vessa_session_id") +
         read("path", "@vessa_transcript_path") + read("model", "@vessa_model") +
         read("permission", "@vessa_permission") +
         "if [ -n \"$id\" ] && [ -n \"$path\" ] && [ -f \"$path\" ]; then printf '%s\\t%s\\t%s\\t%s' \"$id\" "
         "\"$path\" \"$model\" \"$permission\"; exit 0; fi; i=$((i+1)); sleep 0.2; done";
}

std::optional<AntigravityBinding> parseAntigravityBinding(std::string_view output, std::string_view defaultModel) {
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.remove_suffix(1);
  const auto fields = splitText(output, "\t");
  if (fields.size() < 2 || fields[0].empty() || fields[1].empty()) return std::nullopt;
  const auto model = fields.size() >= 3 && !fields[2].empty() ? fields[2] : defaultModel;
  return AntigravityBinding{std::string(fields[0]), std::string(fields[1]), std::string(model)};
}

}  // namespace vessa
