#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vessa {

// A light background is reported a little darker, so that programs which
// pick their palette from it do not pick one meant for pure white.
std::uint32_t reportedTerminalBackground(std::uint32_t background);

// The reply to an OSC 10 (foreground) or 11 (background) query: only a
// query whose one argument is "?" is answered, and only with a known colour.
std::optional<std::string> terminalColorQueryReply(const std::vector<std::string>& args,
                                                   std::optional<std::uint32_t> background, const std::string& code,
                                                   std::optional<std::uint32_t> foreground);

}  // namespace vessa
