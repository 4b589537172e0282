#pragma once

#include <optional>
#include <string>

namespace vessa {

// Which family of computer the install texts address.
enum class HostInstallTarget { mac, linux, unknown };

// The maker's download page for `target`. `src` is appended as it stands
// (no escaping): callers pass only the fixed words "share" and "mission".
std::string hostInstallDownloadUrl(HostInstallTarget target, std::optional<std::string> src = std::nullopt);
// English instructions for a coding agent; with a code, how to pair too.
std::string hostInstallAgentPrompt(HostInstallTarget target, std::optional<std::string> code = std::nullopt);
// The text handed on for sharing: the download address, and the code on a
// second line when there is one.
std::string hostInstallShareText(HostInstallTarget target, std::optional<std::string> code = std::nullopt);

}  // namespace vessa
