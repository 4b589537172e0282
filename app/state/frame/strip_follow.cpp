/*
 * Computes the strip's page widths, the page a navigation change leads to and the offsets of a
 * move, all from the arguments and without stored state. The pending project passes through
 * followNavigation: the caller hands it in and has to keep the one returned for the next change.
 */
#include "state/frame/strip_follow.h"

#include <algorithm>
#include <cmath>

#include "domain/kit/strip_snap_target.h"
#include "domain/kit/animation_curves.h"
#include "state/navigation/nav_context.h"

namespace vessa {

namespace {

constexpr double kDetailTolerance = 12;

}  // namespace

StripLayout stripLayoutFor(double width) {
  // A width that is not a number lays out nothing rather than poisoning
  // every offset after it.
  const double window = std::isfinite(width) ? std::max(width, 0.0) : 0.0;
  // A width of 400 gives a list of 310 and a detail of 400; a width of 60 gives a list of 0.
  return {.rail = kStripRailWidth, .list = std::max(window - kStripRailWidth, 0.0), .detail = window};
}

StripRest stripRestAfterReposition(bool sessionSelectedOutsideProfile, bool signedOut) {
  return sessionSelectedOutsideProfile || signedOut ? StripRest::detail : StripRest::list;
}

StripNavigation stripNavigationOf(const NavContext& context) {
  return {.selectedSessionId = context.selectedSessionId,
          .selectedSessionKind = context.selectedSessionKind,
          .profileOpen = context.activeNavItemKind == "profile",
          .projectId = context.activeProjectId};
}

StripFollow followNavigation(const std::optional<StripNavigation>& previous, const StripNavigation& next,
                             std::optional<std::string> pendingProjectFollow, bool pendingProjectNavigationLoaded) {
  StripFollow follow{.moveTo = std::nullopt, .pendingProjectFollow = std::move(pendingProjectFollow)};
  if (previous == next) return follow;
  if (next.profileOpen) {
    // Only the opening itself moves the strip; the profile's own changes
    // leave the user where they are.
    if (previous && !previous->profileOpen) follow.moveTo = StripRest::list;
    return follow;
  }
  if (follow.pendingProjectFollow) {
    if (next.projectId == follow.pendingProjectFollow) {
      // Until the project's navigation has loaded, the pending id is kept, so further changes
      // within that project also stay on the list. The change that finds it loaded still goes to
      // the list; the next one may go to the detail.
      if (pendingProjectNavigationLoaded) follow.pendingProjectFollow.reset();
      follow.moveTo = StripRest::list;
      return follow;
    }
    // Navigation has gone to another project, so the pending choice is dropped and the usual rule
    // below applies.
    follow.pendingProjectFollow.reset();
  }
  follow.moveTo = next.selectedSessionId ? StripRest::detail : StripRest::list;
  return follow;
}

std::optional<double> stripScrollDestination(double target, double maxExtent, double position) {
  // The upper bound is raised to at least 0 because std::clamp is undefined when it lies below the
  // lower one.
  const double destination = std::clamp(target, 0.0, std::max(maxExtent, 0.0));
  if (std::abs(position - destination) < 1) return std::nullopt;
  return destination;
}

double stripScrollOffsetAt(double from, double to, Duration elapsed) {
  // Past 280 ms the clamp holds t at 1 and the offset at its end; at 140 ms a move from 0 to 400
  // is at 200.
  const double t = std::clamp(std::chrono::duration<double>(elapsed) / kStripScrollDuration, 0.0, 1.0);
  // Ease in and out.
  return from + (to - from) * cubicEasing(0.42, 0.0, 0.58, 1.0, t);
}

bool stripShowsDetail(double offset, double detailOffset) { return offset >= detailOffset - kDetailTolerance; }

bool stripSwipeLearned(double maxExtent, double dragStartOffset, double offset,
                       std::optional<double> pointerVelocity) {
  // With an extent of 400 the drag must have begun at 388 or beyond.
  if (maxExtent <= 0 || dragStartOffset < maxExtent - kDetailTolerance) return false;
  // Moving the pointer right scrolls towards the list, the smaller offsets.
  return resolveStripSnapTarget(maxExtent, offset, -pointerVelocity.value_or(0)) <= 0;
}

}  // namespace vessa
