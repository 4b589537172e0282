#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// Prints the host's $HOME as its login shell sees it, with no line break.
std::string hostHomeScript();
// The trimmed output when it is an absolute path on one line; else none.
std::optional<std::string> parseHostHome(std::string_view output);

}  // namespace vessa
