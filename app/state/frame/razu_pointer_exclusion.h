#pragma once

#include <memory>
#include <set>

#include "core/providers/providers.h"

namespace vessa {

// Pointers that views with gestures of their own (composers, the on-screen
// keyboard, table cells) claimed on press. Ids are never released, so the
// set is emptied once it grows past 32 rather than holding every pointer of
// the run.
class RazuPointerExclusion {
 public:
  void claim(int pointerId);
  bool claimed(int pointerId) const { return ids_.contains(pointerId); }
  const std::set<int>& ids() const { return ids_; }

 private:
  std::set<int> ids_;
};

extern const Provider<RazuPointerExclusion> razuPointerExclusionProvider;

}  // namespace vessa
