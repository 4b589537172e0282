#pragma once

#include <functional>

#include "core/async/timer.h"
#include "core/providers/provider_container.h"

namespace vessa {

// The pane's Refresh: asks the downlink sync for a manual pass and stays
// refused for two seconds, however long the pass takes, so repeated presses
// do not queue passes. The pass's result is never read: a host it brings
// makes the frame stop showing the pane. Main loop only; destroying it
// cancels the timer.
class HostAccessRefresh {
 public:
  static constexpr Duration kHold = seconds(2);

  // `changed` runs whenever `refreshing` flips.
  HostAccessRefresh(ProviderContainer& container, std::function<void()> changed);
  HostAccessRefresh(const HostAccessRefresh&) = delete;
  HostAccessRefresh& operator=(const HostAccessRefresh&) = delete;

  bool refreshing() const { return refreshing_; }
  // Nothing while refreshing.
  void press();

 private:
  ProviderContainer& container_;
  std::function<void()> changed_;
  bool refreshing_ = false;
  Timer hold_;
};

}  // namespace vessa
