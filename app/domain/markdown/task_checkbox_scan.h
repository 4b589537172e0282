#pragma once

// Ties each task checkbox the renderer draws to a task of the source. The
// renderer builds checkbox views innermost item first; this scan answers
// the ticked state of every checkbox in document order and the order the
// views are built in.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

struct TaskCheckboxScan {
  // One per checkbox in document order: an item before the items nested in it.
  std::vector<bool> ticked;
  // The n-th checkbox view built belongs to checkbox number renderOrder[n].
  std::vector<int> renderOrder;

  bool operator==(const TaskCheckboxScan&) const = default;
};

// Cached for the last 8 texts scanned; a hit does not refresh its entry.
// Main loop only.
std::shared_ptr<const TaskCheckboxScan> scanRenderedTaskCheckboxes(std::string_view markdown);

}  // namespace vessa
