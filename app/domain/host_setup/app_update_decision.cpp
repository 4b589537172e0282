#include "domain/host_setup/app_update_decision.h"

#include <utility>

#include "core/base/build_info.h"

namespace vessa {

AppUpdateOutcome decideAppUpdate(std::int64_t dismissedBuild, std::optional<AppUpdateRelease> candidate) {
  if (!candidate) return {};
  AppUpdateDecision decision = AppUpdateDecision::hidden;
  if (candidate->minSupportedBuild && *candidate->minSupportedBuild > appBuildNumber) {
    decision = AppUpdateDecision::unsupported;
  } else if (candidate->buildNumber > appBuildNumber && candidate->buildNumber > dismissedBuild) {
    decision = AppUpdateDecision::available;
  }
  return AppUpdateOutcome{decision, std::move(candidate)};
}

}  // namespace vessa
