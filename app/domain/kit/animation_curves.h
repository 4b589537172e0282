#pragma once

namespace vessa {

// Progress along a cubic Bézier easing from (0,0) to (1,1) with control
// points (x1,y1) and (x2,y2), at time t in [0, 1].
double cubicEasing(double x1, double y1, double x2, double y2, double t);

inline double easeOutCubic(double t) { return cubicEasing(0.215, 0.61, 0.355, 1.0, t); }
inline double easeCurve(double t) { return cubicEasing(0.25, 0.1, 0.25, 1.0, t); }
inline double easeInCurve(double t) { return cubicEasing(0.42, 0.0, 1.0, 1.0, t); }
inline double easeOutCurve(double t) { return cubicEasing(0.0, 0.0, 0.58, 1.0, t); }

}  // namespace vessa
