#pragma once

#include <string_view>

namespace vessa {

inline constexpr std::string_view kGrokTmuxAdoptOk = "###VC_GROK_TMUX_ADOPT_OK";

enum class GrokTmuxAdoptionResult { adopted, already, none, ambiguous, invalid };

// The first line other than the marker decides; invalid without the marker.
GrokTmuxAdoptionResult parseGrokTmuxAdoptionResult(std::string_view output);

}  // namespace vessa
