#pragma once

// The narrow layout's strip as numbers: how wide its pages are, where it
// rests after a fresh placement and after a change of navigation, and how
// it moves between the two.

#include <optional>
#include <string>

#include "core/async/clock.h"

namespace vessa {

struct NavContext;

inline constexpr double kStripRailWidth = 90;
inline constexpr Duration kStripScrollDuration = std::chrono::milliseconds(280);

// The page the strip comes to rest on: the rail and list fill the first
// window width, the detail the second.
enum class StripRest { list, detail };

// The pages of a strip shown in a window `width` wide. The detail page
// starts where the scroll extent ends, so resting on it means scrolling by
// the window's width.
struct StripLayout {
  double rail = kStripRailWidth;
  double list = 0;
  double detail = 0;

  double detailOffset() const { return detail; }
  double offsetOf(StripRest rest) const { return rest == StripRest::detail ? detailOffset() : 0; }
  bool operator==(const StripLayout&) const = default;
};
StripLayout stripLayoutFor(double width);

// Where a fresh placement puts the strip: on the detail while it shows a
// session, and while signed out, where the profile's detail is the only
// content.
StripRest stripRestAfterReposition(bool sessionSelectedOutsideProfile, bool signedOut);

// What of the navigation moves the strip.
struct StripNavigation {
  std::optional<std::string> selectedSessionId;
  std::optional<std::string> selectedSessionKind;
  bool profileOpen = false;
  std::optional<std::string> projectId;

  bool operator==(const StripNavigation&) const = default;
};
StripNavigation stripNavigationOf(const NavContext& context);

struct StripFollow {
  // None: the strip stays where it is.
  std::optional<StripRest> moveTo;
  std::optional<std::string> pendingProjectFollow;

  bool operator==(const StripFollow&) const = default;
};

// Where the strip goes when the navigation changes from `previous` (none
// before the first value) to `next`. `pendingProjectFollow` is the project
// just chosen from the rail; while its remembered navigation has not loaded
// the strip stays on the list, instead of jumping to a remembered session.
StripFollow followNavigation(const std::optional<StripNavigation>& previous, const StripNavigation& next,
                             std::optional<std::string> pendingProjectFollow, bool pendingProjectNavigationLoaded);

// Where a move towards `target` ends, within [0, maxExtent]; none when the
// strip is already less than a pixel from there.
std::optional<double> stripScrollDestination(double target, double maxExtent, double position);

// The offset `elapsed` into an animated move from `from` to `to`.
double stripScrollOffsetAt(double from, double to, Duration elapsed);

// The strip counts as showing the detail within 12 pixels of it.
bool stripShowsDetail(double offset, double detailOffset);

// A drag that began on the detail page and will settle on the list shows
// that the user knows the swipe. `pointerVelocity` is the pointer's across
// speed at release, positive to the right (towards the list); none counts
// as still.
bool stripSwipeLearned(double maxExtent, double dragStartOffset, double offset,
                       std::optional<double> pointerVelocity);

}  // namespace vessa
