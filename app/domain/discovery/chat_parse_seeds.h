#pragma once

// What a chat's parses start from besides the text: the Pi configuration
// root the session was listed under and the working directory Grok segments
// resolve paths against.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/discovery/session_index.h"

namespace vessa {

class HostSessionIndexes;

// The root of the Pi session at `filePath` in the host's last good indexes,
// else in its stored ones, else the one its path names.
std::optional<std::string> piConfigRootFor(std::string_view filePath, const std::vector<SessionIndexPtr>& lastGoodIndexes,
                                           const HostSessionIndexes* storedIndexes);

// The chat's own directory once a parse found one, else the Grok summary's
// (its session directory, then its repository); none for a summary that does
// not read.
std::optional<std::string> grokSeedCwd(const std::optional<std::string>& lastDataCwd,
                                       const std::optional<std::string>& grokSummary);

}  // namespace vessa
