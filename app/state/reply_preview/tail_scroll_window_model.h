#pragma once

// The reply preview's scroll window without its view: a reversed scroll
// position (0 is the newest line at the bottom) that follows the tail,
// stops following only when the reader scrolls away and resumes when the
// reader comes back, keeps its top edge between two text lines, plays a
// one-time scroll hint and reports overflow.

#include <optional>

namespace vessa {

inline constexpr double kTailWindowMinHeight = 96;
inline constexpr double kTailFadeExtent = 14;
inline constexpr double kTailHintDistance = 14;

// The window's scroll position in its range, once laid out.
struct TailScrollMetrics {
  double pixels = 0;
  double minExtent = 0;
  double maxExtent = 0;
  bool operator==(const TailScrollMetrics&) const = default;
};

bool atTail(const TailScrollMetrics& metrics);

// A text line crossing the window's top edge, in the same coordinates as
// the edge.
struct TailLineBounds {
  double top = 0;
  double bottom = 0;
};

// What a line snap does: take `trim` more off the height, or scroll to
// `scrollTo` (in 120 ms).
struct TailSnap {
  std::optional<double> trim;
  std::optional<double> scrollTo;
  bool operator==(const TailSnap&) const = default;
};

// The fades at the window's edges, in pixels, and the gradient's inner
// stops (0..1 of the height).
struct TailFades {
  double top = 0;
  double bottom = 0;
  double topStop = 0;
  double bottomStop = 1;
  bool operator==(const TailFades&) const = default;
};

// `metrics` none before the first layout. The window is reversed.
TailFades tailFades(const std::optional<TailScrollMetrics>& metrics, double height);

class TailScrollWindowModel {
 public:
  // The window's height: the given height less the trim, 96 at least.
  double windowHeight(double givenHeight) const;
  // A new given height measures the lines afresh.
  void heightGiven(double height);
  double trim() const { return trim_; }

  bool following() const { return following_; }
  bool userDriving() const { return userDriving_; }

  // The user's scroll began (a drag, or a wheel turn).
  void userScrollStarted();
  // A scroll moved the window; true when following changed. Only a scroll
  // the user drives changes it.
  bool scrolled(const TailScrollMetrics& metrics);
  // The user's scroll ended; true when following changed.
  bool userScrollEnded(const TailScrollMetrics& metrics);
  // True the first time only: the reader scrolled.
  bool takeUserScrollReport();

  // Where to jump to keep the tail in view; none when already there or not
  // following.
  std::optional<double> followTailTarget(const TailScrollMetrics& metrics) const;

  // True once, when the hint should be counted and played.
  bool takeHint(bool showScrollHint);
  // The hint's outward target; none when the content cannot move a pixel.
  static std::optional<double> hintTarget(const TailScrollMetrics& metrics);

  // The overflow to report; none when it was reported already.
  std::optional<bool> overflowReport(const TailScrollMetrics& metrics);

  void setNudging(bool nudging) { nudging_ = nudging; }
  void setSnapping(bool snapping) { snapping_ = snapping; }
  bool snapping() const { return snapping_; }
  // The snap for a window whose top edge is at `top`, with `line` the text
  // line crossing just below it (none: no line there). Applies a trim.
  TailSnap snap(double top, const std::optional<TailLineBounds>& line, const TailScrollMetrics& metrics,
                double givenHeight);

 private:
  bool following_ = true;
  bool userDriving_ = false;
  bool hintPlayed_ = false;
  bool userScrollReported_ = false;
  bool snapping_ = false;
  bool nudging_ = false;
  std::optional<bool> lastOverflow_;
  std::optional<double> givenHeight_;
  double trim_ = 0;
};

}  // namespace vessa
