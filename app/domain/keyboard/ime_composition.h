#pragma once

#include <string>
#include <vector>

namespace vessa {

// What an input-method composer reports for display: the text being composed
// and the candidates it offers for it. The keyboard holds the empty one
// while no composition is under way.
struct ImeComposition {
  std::string composing;
  std::vector<std::string> candidates;

  bool empty() const { return composing.empty() && candidates.empty(); }
  bool operator==(const ImeComposition&) const = default;
};

}  // namespace vessa
