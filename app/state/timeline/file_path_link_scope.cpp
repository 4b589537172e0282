/*
 * Compares two sets by which callbacks are bound and by identity, because std::function objects
 * cannot be compared with each other.
 */
#include "state/timeline/file_path_link_scope.h"

namespace vessa {

bool sameFilePathLinkCallbacks(const FilePathLinkCallbacks& before, const FilePathLinkCallbacks& after) {
  const bool sameSet = static_cast<bool>(before.openPath) == static_cast<bool>(after.openPath) &&
                       static_cast<bool>(before.openRollout) == static_cast<bool>(after.openRollout) &&
                       static_cast<bool>(before.openTask) == static_cast<bool>(after.openTask) &&
                       static_cast<bool>(before.openWebLink) == static_cast<bool>(after.openWebLink);
  if (!sameSet) return false;
  const bool none = !after.openPath && !after.openRollout && !after.openTask && !after.openWebLink;
  // Two sets with nothing bound are the same whatever their identities. Otherwise an empty
  // identity matches nothing, not even another empty one.
  return none || (!after.identity.empty() && before.identity == after.identity);
}

}  // namespace vessa
