#pragma once

// Where an agent's edit shows in the code preview: the added and modified
// lines of a unified diff, placed on the file as it is now. The diff's line
// numbers may have drifted (later edits, a file saved since), so each hunk
// is found by its own text and its stated start only breaks ties.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vessa {

enum class DiffLineMark { added, modified };
std::string_view enumName(DiffLineMark mark);
// "DiffLineMark.added", as test failures show it.
std::ostream& operator<<(std::ostream& out, DiffLineMark mark);

struct AnchoredDiffMarks {
  // By 1-based line of the file.
  std::map<std::int64_t, DiffLineMark> marks;
  // The first line marked, hunk by hunk in diff order (not the lowest): the
  // line the preview scrolls to.
  std::optional<std::int64_t> firstLine;

  bool operator==(const AnchoredDiffMarks&) const = default;
};

// `fileLines` is the file's text split at "\n". A hunk whose new-side text
// (context and added lines) is not found in the file marks nothing; where
// two hunks land on one line the later one's mark stands.
AnchoredDiffMarks anchorDiffLineMarks(std::string_view diff, std::span<const std::string> fileLines);

}  // namespace vessa
