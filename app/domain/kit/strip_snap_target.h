#pragma once

namespace vessa {

// Where the narrow layout's two-pane strip settles: on the first pane (0) or
// the second (the maximum extent). A fling of 300 or more decides by its
// direction, otherwise the nearer half.
double resolveStripSnapTarget(double maxExtent, double position, double velocity);

// A drag that moved at least as far across as down belongs to the strip; a
// steeper one is left to the vertical lists inside it.
bool isHorizontalStripIntent(double dx, double dy);

}  // namespace vessa
