#include "domain/kit/centering_debt.h"

#include <cmath>

namespace vessa {

std::optional<double> centerOffsetOf(const SelectedRowPlace& place) {
  if (!place.displayed) return std::nullopt;
  return place.leadingMargin + place.extent / 2 - place.viewportExtent / 2;
}

bool CenteringDebt::select(std::optional<std::string> selection, std::optional<int> selectedIndex) {
  if (!selectedIndex) {
    owing_ = false;
    selection_.reset();
    selectedIndex_.reset();
    return false;
  }
  auto identity = selection ? selection : std::optional<std::string>(std::to_string(*selectedIndex));
  selectedIndex_ = selectedIndex;
  if (identity != selection_) {
    selection_ = identity;
    attempts_ = 0;
    animate_.reset();
    userScrolled_ = false;
    owing_ = true;
    return true;
  }
  return owing_ && !userScrolled_;
}

std::optional<CenteringScroll> CenteringDebt::attempt(int itemCount, const SelectedRowPlace& place,
                                                      double scrollPosition) {
  if (!owing_ || userScrolled_ || inFlight_ || !selectedIndex_) return std::nullopt;
  if (*selectedIndex_ < 0 || *selectedIndex_ >= itemCount) return std::nullopt;
  auto offset = centerOffsetOf(place);
  if (offset && std::abs(*offset) <= settledWithin) {
    settle();
    return std::nullopt;
  }
  if (attempts_ >= maxAttempts) {
    settle();
    return std::nullopt;
  }
  ++attempts_;
  if (!animate_) animate_ = place.displayed;
  positionBefore_ = scrollPosition;
  inFlight_ = true;
  return CenteringScroll{*selectedIndex_, *animate_};
}

bool CenteringDebt::scrolled(double scrollPosition) {
  inFlight_ = false;
  if (!owing_ || userScrolled_) return false;
  if (std::abs(scrollPosition - positionBefore_) >= movedAtLeast) return true;
  settle();
  return false;
}

void CenteringDebt::userScrolled() {
  if (owing_ && !inFlight_) userScrolled_ = true;
}

void CenteringDebt::settle() {
  owing_ = false;
  attempts_ = 0;
  animate_.reset();
}

}  // namespace vessa
