#include "domain/kit/animation_curves.h"

#include <algorithm>
#include <cmath>

namespace vessa {

namespace {

double bezier(double a, double b, double m) { return 3 * a * (1 - m) * (1 - m) * m + 3 * b * (1 - m) * m * m + m * m * m; }

}  // namespace

double cubicEasing(double x1, double y1, double x2, double y2, double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // x(m) is monotonic for control points inside [0, 1]: bisect for the m
  // whose x is t.
  double low = 0, high = 1;
  for (int step = 0; step < 40; ++step) {
    const double middle = (low + high) / 2;
    if (bezier(x1, x2, middle) < t) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return bezier(y1, y2, (low + high) / 2);
}

}  // namespace vessa
