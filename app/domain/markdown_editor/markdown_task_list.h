#pragma once

// The task-list checkboxes of a markdown source, in the order the rendered
// checkboxes stand, and their toggle. Offsets count UTF-16 code units.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

struct TaskListEntry {
  // The character between "[" and "]".
  std::size_t offset = 0;
  // "x" or "X" there.
  bool isChecked = false;

  bool operator==(const TaskListEntry&) const = default;
};

// Items of lists at any depth, in block quotes too; none in code fences or
// in code indented past an item.
std::vector<TaskListEntry> findTaskListItems(std::u16string_view source);

// Changes the one character of the box, so every other offset holds. None
// when the box is no longer at the entry's offset in the entry's state, or
// already is `value`.
std::optional<std::u16string> toggleTaskListItem(std::u16string_view source, const TaskListEntry& entry, bool value);

}  // namespace vessa
