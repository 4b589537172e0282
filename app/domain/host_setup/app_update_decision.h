#pragma once

// Whether the running build is offered a newer one, or must update, given
// the newest release of its platform and channel and the build the user put
// off last.

#include <cstdint>
#include <optional>
#include <string>

namespace vessa {

// One catalogue release as the decision sees it.
struct AppUpdateRelease {
  std::string channel;
  std::int64_t buildNumber = 0;
  std::optional<std::int64_t> minSupportedBuild;
  std::string version;
  std::optional<std::string> releaseNotes;
  std::string releaseUrl;

  bool operator==(const AppUpdateRelease&) const = default;
};

enum class AppUpdateDecision {
  hidden,
  // A newer build may be installed.
  available,
  // The running build is below the oldest supported one.
  unsupported,
};

struct AppUpdateOutcome {
  AppUpdateDecision decision = AppUpdateDecision::hidden;
  // The candidate the decision was made on, whatever it was.
  std::optional<AppUpdateRelease> release;

  bool operator==(const AppUpdateOutcome&) const = default;
};

// Unsupported whenever the candidate's minimum is above the running build,
// dismissed or not; available only for a build above both the running and
// the dismissed one. All comparisons are strict.
AppUpdateOutcome decideAppUpdate(std::int64_t dismissedBuild, std::optional<AppUpdateRelease> candidate);

}  // namespace vessa
