#pragma once

// The General project: one scratch directory per host, with an id every
// device derives alike from the host.

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

inline constexpr std::string_view kGeneralProjectName = "General";

// The name-based UUID of the key: this computer's installation id for host
// "local", else the host id.
std::string generalProjectId(std::string_view key);

// Creates $HOME/VessaLink/General and prints its directory as the shell
// resolved it (through symbolic links), without a line end.
std::string generalProjectScript();
// The printed directory, trimmed; none unless it is absolute and one line
// without control characters, since a banner or a stray byte would
// otherwise become the stored path.
std::optional<std::string> generalProjectPathFromOutput(std::string_view output);

}  // namespace vessa
