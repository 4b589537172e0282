/*
 * Builds the line diff shown for a file edit. The old and new texts are cut into lines, compared
 * by longest common subsequence, and long unchanged stretches are shortened before the two header
 * lines go on top. Line views point into the caller's texts; owned strings are made only when a
 * marker is put in front. Inputs past the line limit skip the comparison and list the old lines as
 * removed and the new ones as added.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include "domain/chat/grok/grok_tool_mapper.h"

namespace vessa {
namespace {

// Above this many lines on either side the quadratic comparison is skipped;
// it also keeps every table cell within 16 bits.
constexpr std::size_t kMaxComparedLines = 2000;
// Unchanged stretches longer than this show only their ends.
constexpr std::size_t kContextRunLimit = 6;
constexpr std::size_t kContextRunEnds = 3;

// An absent text gives no lines, while an empty one gives a single empty line. A final newline
// also yields an empty last line: "a\n" becomes "a" and "". The views are valid only as long as
// the text they were cut from.
std::vector<std::string_view> splitLines(std::optional<std::string_view> text) {
  std::vector<std::string_view> lines;
  if (!text) return lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text->find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text->substr(start));
      return lines;
    }
    lines.push_back(text->substr(start, end - start));
    start = end + 1;
  }
}

std::string marked(char marker, std::string_view line) {
  std::string result;
  result.reserve(line.size() + 1);
  result.push_back(marker);
  result.append(line);
  return result;
}

std::vector<std::string> lcsDiff(const std::vector<std::string_view>& oldLines,
                                 const std::vector<std::string_view>& newLines) {
  const std::size_t rows = oldLines.size() + 1;
  const std::size_t columns = newLines.size() + 1;
  // cell(i, j) holds the length of the longest common subsequence of the lines from i and j to the
  // ends. The extra row and column stay zero, so the fill, running backwards from the last lines,
  // can read i + 1 and j + 1 at the edges.
  std::vector<std::uint16_t> table(rows * columns, 0);
  const auto cell = [&table, columns](std::size_t i, std::size_t j) -> std::uint16_t& {
    return table[i * columns + j];
  };
  for (std::size_t i = oldLines.size(); i-- > 0;) {
    for (std::size_t j = newLines.size(); j-- > 0;) {
      cell(i, j) = oldLines[i] == newLines[j] ? static_cast<std::uint16_t>(cell(i + 1, j + 1) + 1)
                                              : std::max(cell(i + 1, j), cell(i, j + 1));
    }
  }
  std::vector<std::string> lines;
  lines.reserve(oldLines.size() + newLines.size());
  std::size_t i = 0;
  std::size_t j = 0;
  // Old lines a, b against new lines a, c give " a", then "-b" on a tie, and the leftover "+c"
  // after the loop.
  while (i < oldLines.size() && j < newLines.size()) {
    if (oldLines[i] == newLines[j]) {
      lines.push_back(marked(' ', oldLines[i]));
      ++i;
      ++j;
    } else if (cell(i + 1, j) < cell(i, j + 1)) {
      lines.push_back(marked('+', newLines[j++]));
    } else {
      // On a tie the deletion goes first, so removals precede additions.
      lines.push_back(marked('-', oldLines[i++]));
    }
  }
  for (; i < oldLines.size(); ++i) lines.push_back(marked('-', oldLines[i]));
  for (; j < newLines.size(); ++j) lines.push_back(marked('+', newLines[j]));
  return lines;
}

std::vector<std::string> compactDiffContext(std::vector<std::string> lines) {
  std::vector<std::string> compacted;
  compacted.reserve(lines.size());
  std::size_t at = 0;
  while (at < lines.size()) {
    // The marker is the first character, so a removed line that itself begins with a space still
    // counts as changed.
    if (!lines[at].starts_with(' ')) {
      compacted.push_back(std::move(lines[at++]));
      continue;
    }
    std::size_t end = at;
    while (end < lines.size() && lines[end].starts_with(' ')) ++end;
    const bool shorten = end - at > kContextRunLimit;
    for (std::size_t index = at; index < end; ++index) {
      // In a run of ten, indexes 0 to 2 and 7 to 9 stay and "..." stands at index 3. If end is
      // below 3 the subtraction wraps, but such a run is never shortened.
      const bool nearEnd = index < at + kContextRunEnds || index >= end - kContextRunEnds;
      if (!shorten || nearEnd) compacted.push_back(std::move(lines[index]));
      if (shorten && index == at + kContextRunEnds) compacted.emplace_back("...");
    }
    at = end;
  }
  return compacted;
}

}  // namespace

std::optional<std::string> grokUnifiedDiff(std::optional<std::string_view> newText,
                                           std::optional<std::string_view> oldText,
                                           std::optional<std::string_view> filePath) {
  // An empty text is not an absent one: it still produces a diff.
  if (!oldText && !newText) return std::nullopt;
  const std::vector<std::string_view> oldLines = splitLines(oldText);
  const std::vector<std::string_view> newLines = splitLines(newText);
  std::vector<std::string> body;
  if (oldLines.size() > kMaxComparedLines || newLines.size() > kMaxComparedLines) {
    body.reserve(oldLines.size() + newLines.size());
    for (const auto line : oldLines) body.push_back(marked('-', line));
    for (const auto line : newLines) body.push_back(marked('+', line));
  } else {
    body = compactDiffContext(lcsDiff(oldLines, newLines));
  }
  const std::string_view name = filePath.value_or("file");
  std::string diff = "--- ";
  diff.append(oldText ? name : std::string_view("/dev/null")).append("\n+++ ").append(name);
  for (const auto& line : body) diff.append("\n").append(line);
  return diff;
}

}  // namespace vessa
