#include "domain/agent_control/grok_tmux_adoption.h"

#include "core/text_trim.h"

namespace vessa {

GrokTmuxAdoptionResult parseGrokTmuxAdoptionResult(std::string_view output) {
  if (output.find(kGrokTmuxAdoptOk) == std::string_view::npos) return GrokTmuxAdoptionResult::invalid;
  std::size_t start = 0;
  while (start <= output.size()) {
    auto end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    auto line = trimWhiteSpace(output.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line == kGrokTmuxAdoptOk) continue;
    if (line.starts_with("ADOPTED:")) return GrokTmuxAdoptionResult::adopted;
    if (line == "ALREADY") return GrokTmuxAdoptionResult::already;
    if (line == "NONE") return GrokTmuxAdoptionResult::none;
    if (line == "AMBIGUOUS") return GrokTmuxAdoptionResult::ambiguous;
    return GrokTmuxAdoptionResult::invalid;
  }
  return GrokTmuxAdoptionResult::invalid;
}

}  // namespace vessa
