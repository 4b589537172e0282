/*
 * Cuts a buffer snapshot down to the rows in view and looks up hyperlink ids; ranges are worked
 * out as indexes into rows, then firstRow turns them back into absolute buffer rows.
 */
#include "domain/terminal/terminal_link_snapshot.h"

#include <algorithm>

namespace vessa {

std::optional<std::string_view> TerminalLinkSnapshot::hyperlinkFor(std::uint32_t id) const {
  const auto found = hyperlinks.find(id);
  if (found == hyperlinks.end()) return std::nullopt;
  // The view points into the map's string, so it must not outlive this snapshot or that entry.
  return found->second;
}

TerminalRowRange visibleTerminalRowRange(int lineCount, int topRow, int height) {
  if (lineCount < 1 || height < 1) return {};
  // Clamping keeps at least one row for a non-empty buffer: 10 lines, topRow 12 and height 5 give
  // 9 to 9.
  const int first = std::clamp(topRow, 0, lineCount - 1);
  // In 64 bits: a huge height must not overflow the sum.
  const long long last = std::clamp(static_cast<long long>(first) + height - 1,
                                    static_cast<long long>(first), static_cast<long long>(lineCount) - 1);
  return {first, static_cast<int>(last)};
}

TerminalLinkSnapshot visibleTerminalLinkSnapshot(const TerminalLinkSnapshot& buffer, int topRow,
                                                 int height) {
  const TerminalRowRange range = visibleTerminalRowRange(static_cast<int>(buffer.rows.size()),
                                                         topRow - buffer.firstRow, height);
  TerminalLinkSnapshot visible;
  visible.firstRow = buffer.firstRow + range.first;
  visible.hyperlinks = buffer.hyperlinks;
  if (range.empty()) return visible;
  visible.rows.assign(buffer.rows.begin() + range.first, buffer.rows.begin() + range.last + 1);
  return visible;
}

}  // namespace vessa
