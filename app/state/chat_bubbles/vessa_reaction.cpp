/*
 * Turns a stage and a time in seconds into a mascot drawn with Cairo paths. VessaPainter::paint
 * wraps the time and builds a short-lived Figure, whose constructor takes one pose from vessaPose;
 * the paint methods read that pose and keep no state between calls. The body goes down first, then
 * the head in its own rotated coordinates, then, from stage 5 on, the Zs from vessaSleepZs.
 * Lengths are fractions of a unit u that follows the width alone, so the height only moves the
 * figure. The helpers share Cairo's current path: some leave it for the next call, others use it
 * up.
 */
#include "state/chat_bubbles/vessa_reaction.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"
#include "theme/cairo_owned.h"

namespace vessa {
namespace {

// Stage 2's sway and the sleep Zs repeat every 4 seconds, so three whole rounds fit and both join
// up where the cycle wraps. The yawn runs once per cycle.
constexpr double kCycleSeconds = 12;

bool asleep(int stage) { return stage >= 5; }

// The palettes below fill this by position, so a field added or moved here must move in both
// lists. A value missing at the end becomes 0 without an error.
struct Colors {
  Argb bodyCentre, bodyRim, belly, headCentre, headRim, ears, innerEars, paws, shade, eyes, nose;
};

// Shade is the claws', whiskers' and sleep Zs' colour.
constexpr Colors kLight{0xFF8A6547, 0xFF6E4F3A, 0xFFEAD8BF, 0xFFA67C5A, 0xFF8A6547, 0xFF8A6547,
                        0xFFB98C74, 0xFFA67C5A, 0xFF6E4F3A, 0xFF2E2118, 0xFF3A2A20};
constexpr Colors kDark{0xFF9B7350, 0xFF7A5A42, 0xFFEBD9C0, 0xFFB98C63, 0xFF9B7350, 0xFF9B7350,
                       0xFFC79A80, 0xFFB98C63, 0xFF7A5A42, 0xFF2A1E16, 0xFF4A3226};
constexpr Argb kCheek = 0xFFE08A6A;
constexpr Argb kMouth = 0xFF9C5B52;
constexpr Argb kTongue = 0xFFCE7C74;
constexpr Argb kWhite = 0xFFFFFFFF;

double breathPeriod(int stage) { return asleep(stage) ? 4.6 : 2.8; }

double yawnAt(int stage, double t) {
  if (stage != 3) return 0;
  return std::clamp(smoothstep(4, 5, t) * (1 - smoothstep(5.4, 6.6, t)), 0.0, 1.0);
}

double eyeOpenAt(int stage, double t, double yawn) {
  if (asleep(stage)) return 0;
  if (stage == 4) return 0.42;
  double open = stage == 1 ? 1 : 0.9;
  // A blink takes the first 6 % of each 3.4 seconds, about 0.2 s. At p = 0.03 tri gives 1 and the
  // eye is shut; by p = 0.06 it is open again.
  const double p = std::fmod(t, 3.4) / 3.4;
  if (p < 0.06) open *= 1 - tri(p / 0.06);
  // A full yawn leaves 0.9 * 0.3 = 0.27, still above the 0.14 at which paintEyes changes to a
  // closed-lid curve.
  if (stage == 3) open *= 1 - 0.7 * yawn;
  return std::clamp(open, 0.0, 1.0);
}

// Adds the ellipse to the path without drawing it. The scale is undone before the caller strokes,
// otherwise the line would be thicker along the longer axis. Neither size may be 0, because Cairo
// puts the context in an error state for a matrix it cannot invert.
void ellipse(cairo_t* cr, double cx, double cy, double width, double height) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, width / 2, height / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

void circle(cairo_t* cr, double cx, double cy, double radius) {
  // Without a new sub-path the arc would be joined by a straight line to the point where the last
  // shape ended.
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
}

// A radial gradient over the shape's box as a fraction of its shorter side,
// its centre placed by an alignment (-1 to 1 on each axis) in the box.
void fillRadial(cairo_t* cr, double cx, double cy, double width, double height, double alignX, double alignY,
                double radius, Argb centre, Argb rim) {
  const double gx = cx + alignX * width / 2, gy = cy + alignY * height / 2;
  const CairoPatternPtr gradient(cairo_pattern_create_radial(gx, gy, 0, gx, gy, radius * std::min(width, height)));
  // The alpha byte of the colour is ignored; both stops are opaque.
  const auto stop = [&gradient](double at, Argb color) {
    cairo_pattern_add_color_stop_rgba(gradient.get(), at, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                                      (color & 0xFF) / 255.0, 1);
  };
  stop(0, centre);
  stop(1, rim);
  // The context takes its own reference to the pattern, so the owner here may release it on
  // return. Past the last stop Cairo goes on with the rim colour.
  cairo_set_source(cr, gradient.get());
  // The path stays, so outline() can stroke the same shape next.
  cairo_fill_preserve(cr);
}

// Strokes whatever is on the path, so the path must be empty on entry; it is empty again
// afterwards.
void strokeLine(cairo_t* cr, double x0, double y0, double x1, double y1, double width, Argb color, double opacity) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_set_line_width(cr, width);
  setSourceArgb(cr, color, opacity);
  cairo_stroke(cr);
}

// Cairo draws cubic curves only; this is the quadratic one through `control`.
void quadTo(cairo_t* cr, double x0, double y0, double cx, double cy, double x1, double y1) {
  cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x1 + 2.0 / 3 * (cx - x1),
                 y1 + 2.0 / 3 * (cy - y1), x1, y1);
}

// One drawing of the figure: the unit, the palette's colours, the pose.
class Figure {
 public:
  Figure(cairo_t* cr, int stage, double t, const VessaPalette& palette, double width)
      : cr_(cr),
        stage_(stage),
        t_(t),
        colors_(palette.dark ? kDark : kLight),
        line_(palette.line),
        width_(width),
        u_(34.0 / 42 * width),
        r_(0.32 * u_),
        pose_(vessaPose(stage, t)) {}

  // The outer translation puts the level 0.72 u down the figure at the middle of the box. The
  // inner save holds the breathing, which the body and head share.
  void paint(double height) const {
    cairo_save(cr_);
    cairo_translate(cr_, 0, height / 2 - 0.72 * u_);
    cairo_save(cr_);
    cairo_translate(cr_, 0, pose_.bob * u_);
    // Scaling between these two translations keeps the point at half the width and one u down in
    // place, so the figure swells around it and does not drift from the corner.
    cairo_translate(cr_, width_ / 2, u_);
    cairo_scale(cr_, pose_.scale, pose_.scale);
    cairo_translate(cr_, -width_ / 2, -u_);
    paintBody();
    paintHead();
    cairo_restore(cr_);
    // Drawn after the inner restore, so the Zs keep the centring but do not swell or bob with the
    // breath.
    if (asleep(stage_)) paintSleepZ();
    cairo_restore(cr_);
  }

 private:
  void paintBody() const {
    const double cx = width_ / 2, cy = 0.98 * u_, w = 0.66 * u_, h = 0.86 * u_;
    ellipse(cr_, cx, cy, w, h);
    fillRadial(cr_, cx, cy, w, h, 0, -0.4, 0.9, colors_.bodyCentre, colors_.bodyRim);
    outline();
    ellipse(cr_, cx, 0.9 * u_, 0.42 * u_, 0.40 * u_);
    setSourceArgb(cr_, colors_.belly, 0.85);
    cairo_fill(cr_);
    // Only stage 1 shows the raised paws. They come before the head, which covers them where the
    // two overlap.
    if (stage_ != 1) return;
    for (const double side : {-1.0, 1.0}) {
      const double px = cx + side * 0.2 * u_, py = 0.7 * u_;
      roundedRectangle(cr_, KitRect{px - 0.08 * u_, py - 0.06 * u_, 0.16 * u_, 0.12 * u_}, 0.06 * u_);
      setSourceArgb(cr_, colors_.paws);
      cairo_fill_preserve(cr_);
      outline();
      for (const double across : {-0.04, 0.0, 0.04}) {
        strokeLine(cr_, px + across * u_, py - 0.03 * u_, px + across * u_, py + 0.04 * u_, 0.012 * u_, colors_.shade,
                   0.5);
      }
    }
  }

  void paintHead() const {
    const double hx = width_ / 2, hy = 0.5 * u_ + pose_.headLowered * u_;
    cairo_save(cr_);
    cairo_translate(cr_, hx, hy);
    cairo_rotate(cr_, pose_.headTilt);
    // Stage 1 lifts the ears a little. They are painted before the head, so its ellipse hides
    // their inner edges.
    const double earRaise = stage_ == 1 ? 0.025 * u_ : 0;
    for (const double side : {-1.0, 1.0}) {
      circle(cr_, side * 0.86 * r_, -0.7 * r_ - earRaise, 0.44 * r_);
      setSourceArgb(cr_, colors_.ears);
      cairo_fill_preserve(cr_);
      outline();
      circle(cr_, side * 0.86 * r_, -0.7 * r_ - earRaise, 0.22 * r_);
      setSourceArgb(cr_, colors_.innerEars);
      cairo_fill(cr_);
    }
    ellipse(cr_, 0, 0, 2.04 * r_, 2.02 * r_);
    fillRadial(cr_, 0, 0, 2.04 * r_, 2.02 * r_, -0.25, -0.35, 1, colors_.headCentre, colors_.headRim);
    outline();
    ellipse(cr_, 0, 0.34 * r_, 1.02 * r_, 1.16 * r_);
    setSourceArgb(cr_, colors_.belly);
    cairo_fill(cr_);
    // Both cheeks form one path and are filled together, after the loop.
    for (const double side : {-1.0, 1.0}) circle(cr_, side * 0.62 * r_, 0.28 * r_, 0.2 * r_);
    setSourceArgb(cr_, kCheek, stage_ == 1 ? 0.171 : 0.095);
    cairo_fill(cr_);
    paintEyes();
    paintNoseMouth();
    paintWhiskers();
    cairo_restore(cr_);
  }

  void paintSleepZ() const {
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    for (const VessaSleepZ& z : vessaSleepZs(stage_, t_, width_)) drawZ(z);
  }

  void outline() const {
    // At a width of 42, u is 34 and 0.014 u is only 0.476, so the floor of 0.6 applies. The stroke
    // uses up the path, so a fill that needs it must come first and preserve it.
    cairo_set_line_width(cr_, std::max(0.014 * u_, 0.6));
    setSourceArgb(cr_, line_);
    cairo_stroke(cr_);
  }

  // In head coordinates: the origin is the head's centre.
  void paintEyes() const {
    const double open = pose_.eyeOpen, halfWidth = 0.17 * r_;
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    for (const double side : {-1.0, 1.0}) {
      const double ex = side * 0.42 * r_, ey = -0.02 * r_;
      // Below 0.14 the ellipse would be a sliver, and at 0 its scale could not be inverted, so a
      // downward curve stands for the shut lid.
      if (open >= 0.14) {
        ellipse(cr_, ex, ey, 0.34 * r_, 0.44 * r_ * open);
        setSourceArgb(cr_, colors_.eyes);
        cairo_fill(cr_);
        // The glint needs an eye more than half open, so stage 4 at 0.42 has none. It sits towards
        // the middle of the face on both sides.
        if (open > 0.5) {
          circle(cr_, ex - side * 0.048 * r_, ey - 0.088 * r_ * open, 0.058 * r_);
          setSourceArgb(cr_, kWhite, 0.9);
          cairo_fill(cr_);
        }
      } else {
        cairo_move_to(cr_, ex - halfWidth, ey);
        quadTo(cr_, ex - halfWidth, ey, ex, ey + 0.154 * r_, ex + halfWidth, ey);
        cairo_set_line_width(cr_, 0.022 * u_);
        setSourceArgb(cr_, colors_.eyes);
        cairo_stroke(cr_);
      }
      // A drooping lid in the ear colour. At 0.42 open the eye reaches 0.092 r above its centre,
      // and this line runs from 0.066 r to 0.11 r, across its top.
      if (stage_ == 4) {
        strokeLine(cr_, ex - halfWidth, ey - 0.066 * r_, ex + halfWidth, ey - 0.11 * r_, 0.03 * u_, colors_.ears, 1);
      }
    }
  }

  void paintNoseMouth() const {
    const double top = -0.17 * r_, half = 0.17 * r_, bottom = top + 0.2 * r_;
    cairo_move_to(cr_, -half, top + 0.03 * r_);
    cairo_curve_to(cr_, -0.12 * r_, top - 0.03 * r_, 0.12 * r_, top - 0.03 * r_, half, top + 0.03 * r_);
    cairo_curve_to(cr_, half, top + 0.1 * r_, 0.06 * r_, bottom, 0, bottom);
    cairo_curve_to(cr_, -0.06 * r_, bottom, -half, top + 0.1 * r_, -half, top + 0.03 * r_);
    cairo_close_path(cr_);
    setSourceArgb(cr_, colors_.nose);
    cairo_fill(cr_);
    ellipse(cr_, -0.05 * r_, top + 0.05 * r_, 0.09 * r_, 0.05 * r_);
    setSourceArgb(cr_, kWhite, 0.5);
    cairo_fill(cr_);

    const double yawn = pose_.yawn;
    if (yawn > 0.15) {
      // Adding h / 2 to the centre keeps the mouth's upper edge 0.04 r under the nose while it
      // opens downwards. A full yawn is 0.5 r wide and 0.34 r high.
      const double w = 0.5 * r_ * yawn, h = 0.34 * r_ * (0.7 + 0.3 * yawn), cy = bottom + 0.04 * r_ + h / 2;
      ellipse(cr_, 0, cy, w, h);
      setSourceArgb(cr_, kMouth);
      cairo_fill_preserve(cr_);
      cairo_save(cr_);
      // The clip takes over the mouth's path, so the tongue cannot spill past the lips; the
      // restore below lifts it.
      cairo_clip(cr_);
      ellipse(cr_, 0, cy + 0.3 * h, 0.7 * w, 0.5 * h);
      setSourceArgb(cr_, kTongue);
      cairo_fill(cr_);
      cairo_restore(cr_);
      return;
    }
    const double stem = bottom + 0.1 * r_;
    cairo_move_to(cr_, 0, bottom);
    cairo_line_to(cr_, 0, stem);
    // Each half of the smile restarts at the stem's foot, because quadTo draws from the current
    // point.
    for (const double side : {-1.0, 1.0}) {
      cairo_move_to(cr_, 0, stem);
      quadTo(cr_, 0, stem, side * 0.08 * r_, stem + 0.12 * r_, side * 0.16 * r_, stem);
    }
    cairo_set_line_width(cr_, 0.018 * u_);
    setSourceArgb(cr_, colors_.nose, 0.8);
    cairo_stroke(cr_);
  }

  void paintWhiskers() const {
    for (const double side : {-1.0, 1.0}) {
      for (const double below : {0.28, 0.36}) {
        cairo_move_to(cr_, side * 0.34 * r_, below * r_);
        cairo_line_to(cr_, side * 0.94 * r_, (below - 0.06) * r_);
      }
    }
    cairo_set_line_width(cr_, 0.01 * u_);
    setSourceArgb(cr_, colors_.shade, 0.4);
    cairo_stroke(cr_);
  }

  void drawZ(const VessaSleepZ& z) const {
    const double s = z.halfSize;
    cairo_move_to(cr_, z.x - s, z.y - s);
    cairo_line_to(cr_, z.x + s, z.y - s);
    cairo_line_to(cr_, z.x - s, z.y + s);
    cairo_line_to(cr_, z.x + s, z.y + s);
    cairo_set_line_width(cr_, 0.28 * s);
    setSourceArgb(cr_, colors_.shade, z.opacity);
    cairo_stroke(cr_);
  }

  cairo_t* cr_;
  int stage_;
  double t_;
  Colors colors_;
  Argb line_;
  // Members are initialised in this order: u_ needs width_ and r_ needs u_, so they must not be
  // rearranged.
  double width_, u_, r_;
  VessaPose pose_;
};

}  // namespace

// Whole minutes are rounded down: 59 s gives none, 4:59 gives 4, 5:00 gives 5 and 10:00 gives 6. A
// negative time rounds to a minute below zero and gives none too.
std::optional<int> vessaReactionStage(Duration elapsed) {
  const auto minutes = std::chrono::floor<std::chrono::minutes>(elapsed).count();
  if (minutes < 1) return std::nullopt;
  if (minutes <= 4) return static_cast<int>(minutes);
  return minutes < 10 ? 5 : 6;
}

std::string_view vessaReactionQuip(const AppLocalizations& texts, int stage) {
  switch (stage) {
    case 1: return texts.chatHmm();
    case 2: return texts.chatHangTight();
    case 3: return texts.chatLongOne();
    case 4: return texts.chatGettingComfy();
    case 5: return texts.chatNapping();
    default: return texts.chatStillCooking();
  }
}

// Needs a and b to differ, since their distance is the divisor. For example, smoothstep(0, 0.2,
// 0.1) has v = 0.5 and returns 0.5.
double smoothstep(double a, double b, double x) {
  const double v = std::clamp((x - a) / (b - a), 0.0, 1.0);
  return v * v * (3 - 2 * v);
}

double tri(double x) {
  // floor, unlike truncation, keeps the wave going below zero: tri(-0.25) has f = 0.75 and returns
  // 0.5.
  const double f = x - std::floor(x);
  return f >= 0.5 ? 2 * (1 - f) : 2 * f;
}

VessaPose vessaPose(int stage, double t) {
  VessaPose pose;
  // Comes first because scale, bob and the tilt from stage 4 on build on it. In stage 5 at t =
  // 1.15, a quarter of 4.6, breath is 1, scale 1.03 and tilt 0.143.
  pose.breath = std::sin(2 * M_PI * t / breathPeriod(stage));
  pose.scale = 1 + (asleep(stage) ? 0.03 : 0.018) * pose.breath;
  pose.bob = (asleep(stage) ? 0.02 : 0.012) * pose.breath;
  switch (stage) {
    case 1: pose.headTilt = 0.05 * std::sin(2 * M_PI * t / 3.2); break;
    case 2: pose.headTilt = 0.14 * std::sin(2 * M_PI * t / 4); break;
    case 3: pose.headTilt = 0; break;
    case 4: pose.headTilt = 0.08 + 0.015 * pose.breath; break;
    case 5: pose.headTilt = 0.128 + 0.015 * pose.breath; break;
    default: pose.headTilt = 0.16 + 0.015 * pose.breath; break;
  }
  pose.headLowered = stage == 4 ? 0.025 : stage == 5 ? 0.04 : stage >= 6 ? 0.05 : 0;
  pose.yawn = yawnAt(stage, t);
  // Takes the yawn just computed, so the eyes narrow in step with the mouth.
  pose.eyeOpen = eyeOpenAt(stage, t, pose.yawn);
  return pose;
}

std::vector<VessaSleepZ> vessaSleepZs(int stage, double t, double width) {
  std::vector<VessaSleepZ> zs;
  if (!asleep(stage)) return zs;
  // Must stay the same formula as Figure's u_, or the Zs would leave their place beside the head.
  const double u = 34.0 / 42 * width;
  const int count = stage == 5 ? 1 : 3;
  for (int i = 0; i < count; ++i) {
    // Each Z climbs for 4 seconds, 0.36 of a round ahead of the one before. In stage 6 at t = 0
    // the phases are 0, 0.36 and 0.72; the first is still invisible and is skipped, so the result
    // holds indexes 1 and 2.
    const double phase = std::fmod(0.36 * i + t / 4, 1.0);
    const double opacity = std::clamp((1 - phase) * smoothstep(0, 0.2, phase), 0.0, 1.0);
    if (opacity <= 0.01) continue;
    zs.push_back(VessaSleepZ{.index = i,
                             .x = 0.74 * width + 0.045 * u * i + 0.06 * u * std::sin(1.4 * M_PI * phase),
                             .y = 0.4 * u - 0.34 * u * phase,
                             .halfSize = (0.11 + 0.05 * phase) * u * (1 + 0.18 * i),
                             .opacity = opacity});
  }
  return zs;
}

VessaPalette VessaPalette::of(const AppTheme& theme) {
  return VessaPalette{.dark = theme.colorScheme.isDark(), .line = withOpacity(theme.colorScheme.onSurface, 0.18)};
}

VessaPainter::VessaPainter(int stage, double t, VessaPalette palette)
    : stage_(std::clamp(stage, 1, 6)), t_(t), palette_(palette) {}

void VessaPainter::paint(cairo_t* cr, double width, double height) const {
  // Time before 0 counts as 0 and later time wraps: 13.5 draws as 1.5. The stored t_ stays as
  // given, so painters 12 seconds apart compare unequal though they draw alike.
  Figure(cr, stage_, std::fmod(std::max(t_, 0.0), kCycleSeconds), palette_, width).paint(height);
}

}  // namespace vessa
