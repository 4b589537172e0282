/*
 * Adds claimed pointer ids to one set, emptying a full set before the insertion so the newest
 * claim survives.
 */
#include "state/frame/razu_pointer_exclusion.h"

namespace vessa {

void RazuPointerExclusion::claim(int pointerId) {
  if (ids_.size() > 32) ids_.clear();
  ids_.insert(pointerId);
}

const Provider<RazuPointerExclusion> razuPointerExclusionProvider(
    "razuPointerExclusion", [](Ref) { return std::make_shared<RazuPointerExclusion>(); });

}  // namespace vessa
