/*
 * Keeps the first two distinct ids of the activity order, which therefore runs from the most
 * recent to the oldest, and returns the holders that are not among them.
 */
#include "domain/terminal/terminal_attach_budget.h"

#include <algorithm>

namespace vessa {

std::set<std::string> terminalAttachesToRelease(const std::set<std::string>& holders,
                                                const std::vector<std::string>& activityOrder) {
  std::vector<std::string> kept;
  for (const auto& id : activityOrder) {
    if (kept.size() == 2) break;
    // Repeats take no place: the order a, a, b keeps a and b, so of the holders a, b and c only c
    // is released.
    if (std::find(kept.begin(), kept.end(), id) == kept.end()) kept.push_back(id);
  }
  std::set<std::string> released;
  for (const auto& id : holders) {
    if (std::find(kept.begin(), kept.end(), id) == kept.end()) released.insert(id);
  }
  return released;
}

}  // namespace vessa
