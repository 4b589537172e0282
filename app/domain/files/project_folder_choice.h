#pragma once

#include <string_view>

namespace vessa {

// What the project folder picker closes with besides a folder path.
inline constexpr std::string_view kFindRecentProjectsMarker = "vessalink:find-recent-projects";
inline constexpr std::string_view kUseGeneralProjectMarker = "vessalink:use-general-project";

}  // namespace vessa
