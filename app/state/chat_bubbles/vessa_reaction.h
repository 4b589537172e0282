#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/async/clock.h"
#include "theme/cam16.h"

typedef struct _cairo cairo_t;

namespace vessa {

class AppLocalizations;
struct AppTheme;

// The waiting mascot's stage after `elapsed` of a turn: none under a
// minute, 1 to 4 for each of the first minutes, 5 up to ten minutes, then 6.
std::optional<int> vessaReactionStage(Duration elapsed);
// The one-word caption of a stage.
std::string_view vessaReactionQuip(const AppLocalizations& texts, int stage);

// v²(3 − 2v) of v = (x − a)/(b − a) clamped to 0..1.
double smoothstep(double a, double b, double x);
// A triangle over each unit of x: 0 up to 1 at the half and back.
double tri(double x);

// Where the mascot is at time `t` (seconds, 0 to 12) of its cycle in
// `stage`. Lengths are in units of the figure's unit; angles in radians,
// clockwise.
struct VessaPose {
  double breath = 0;
  double scale = 1;
  double bob = 0;
  double headTilt = 0;
  double headLowered = 0;
  double eyeOpen = 1;
  double yawn = 0;
  bool operator==(const VessaPose&) const = default;
};
VessaPose vessaPose(int stage, double t);

// A sleep Z that shows (more than 0.01 opaque), in pixels of a drawing
// `width` wide, before the figure is centred.
struct VessaSleepZ {
  int index = 0;
  double x = 0, y = 0;
  double halfSize = 0;
  double opacity = 0;
};
std::vector<VessaSleepZ> vessaSleepZs(int stage, double t, double width);

struct VessaPalette {
  bool dark = false;
  Argb line = 0;

  // onSurface at 18 % for the outlines.
  static VessaPalette of(const AppTheme& theme);
  bool operator==(const VessaPalette&) const = default;
};

// The mascot from stage, cycle time and palette, in one Cairo routine and
// without images.
class VessaPainter {
 public:
  // A stage outside 1 to 6 is taken as the nearest one.
  VessaPainter(int stage, double t, VessaPalette palette);

  int stage() const { return stage_; }
  double t() const { return t_; }
  // A painter equal to the last one draws the same picture.
  bool operator==(const VessaPainter&) const = default;

  // Draws in a box of `width` by `height` at the origin.
  void paint(cairo_t* cr, double width, double height) const;

 private:
  int stage_;
  double t_;
  VessaPalette palette_;
};

}  // namespace vessa
