#pragma once

#include <set>
#include <string>
#include <vector>

namespace vessa {

// The holders of an attach slot that must give it up so that only the two
// most recently activated terminals stay attached. The two most recent ids
// keep their slots whether or not they hold one now.
std::set<std::string> terminalAttachesToRelease(const std::set<std::string>& holders,
                                                const std::vector<std::string>& activityOrder);

}  // namespace vessa
