#pragma once

#include <cstdint>
#include <memory>

#include "core/providers/provider_container.h"
#include "core/async/task.h"

namespace vessa {

// The narrow strip's swipe hint. Nothing shows the hint yet (its look and
// moment are undecided); what is kept is the user's proof that they know the
// swipe, stored as three dismissals, so that a hint to come is not shown to
// them. One per frame, for the frame's life; its work started before it
// goes stops at the next await.
class NarrowSwipeHint {
 public:
  explicit NarrowSwipeHint(ProviderContainer& container);
  ~NarrowSwipeHint();
  NarrowSwipeHint(const NarrowSwipeHint&) = delete;
  NarrowSwipeHint& operator=(const NarrowSwipeHint&) = delete;

  // After a learned swipe. Only the first call does anything: it stores 3
  // unless at least 3 are stored already.
  Task<void> graduate();
  bool graduated() const;
  // The hint closed by the user: one more dismissal, unless graduated. The
  // write is not waited for.
  void dismissed();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vessa
