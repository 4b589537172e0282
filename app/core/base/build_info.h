#pragma once

namespace vessa {

// This build as the backend and the diagnostics report it.
inline constexpr int appBuildNumber = 264;
inline constexpr char appVersion[] = "1.11.25";

}  // namespace vessa
