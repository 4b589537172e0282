#pragma once

namespace vessa {

// Where the narrow layout's two-pane strip settles: on the first pane (0) or
// the second (the maximum extent). A fling of 300 or more decides by its
// direction, otherwise the nearer half.
double resolveStripSnapTarget(double maxExtent, double position, double velocity);

}  // namespace vessa
