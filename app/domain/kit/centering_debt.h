#pragma once

#include <optional>
#include <string>

namespace vessa {

// Where the selected row of a centred list stands, as the list observer
// measures it after a layout: displayed or not, and when displayed its
// leading margin to the viewport and its size along the scroll axis.
struct SelectedRowPlace {
  bool displayed = false;
  double leadingMargin = 0;
  double extent = 0;
  double viewportExtent = 0;
};

// The scroll one centring attempt asks for: to the selected index, the
// item's middle at the viewport's middle, animated (300 ms, ease-out) or by
// a jump.
struct CenteringScroll {
  int index = 0;
  bool animate = false;
};

// The debt of a list that keeps its selected row centred: owed when the
// selection changes, paid in at most three scrolls, each checked after the
// list laid out again, and abandoned for good when the user scrolls.
class CenteringDebt {
 public:
  static constexpr int maxAttempts = 3;
  static constexpr double settledWithin = 8;
  static constexpr double movedAtLeast = 0.5;

  // The list was built with this selection (by key when it has one, else by
  // index). True when an attempt should be scheduled.
  bool select(std::optional<std::string> selection, std::optional<int> selectedIndex);

  // One attempt after the list laid out: the scroll to make, or none (owed
  // nothing, settled, abandoned or out of range).
  std::optional<CenteringScroll> attempt(int itemCount, const SelectedRowPlace& place, double scrollPosition);

  // The scroll made by the last attempt ended at `scrollPosition`: true when
  // another attempt should be scheduled.
  bool scrolled(double scrollPosition);
  // The scroll failed: the debt stays for the next build.
  void scrollFailed() { inFlight_ = false; }

  // A drag or wheel moved the list while a centring was owed.
  void userScrolled();

  bool owing() const { return owing_; }
  bool inFlight() const { return inFlight_; }
  int attempts() const { return attempts_; }

 private:
  void settle();

  bool owing_ = false;
  std::optional<std::string> selection_;
  std::optional<int> selectedIndex_;
  int attempts_ = 0;
  std::optional<bool> animate_;
  bool inFlight_ = false;
  bool userScrolled_ = false;
  double positionBefore_ = 0;
};

// Offset of the row's middle from the viewport's middle; none when the row
// is not displayed.
std::optional<double> centerOffsetOf(const SelectedRowPlace& place);

}  // namespace vessa
