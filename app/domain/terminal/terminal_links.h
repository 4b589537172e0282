#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "domain/terminal/terminal_link_snapshot.h"

namespace vessa {

// Links in the text on a terminal screen, with the cells each covers so that
// colouring and hit-testing work on cells, never on pixels.

enum class TerminalLinkKind {
  url,
  path,
  command,
  // A slash word that may be a command or a path.
  ambiguousSlash,
};

// Inclusive columns of one row.
struct CellSpan {
  // Absolute buffer row, scrollback included.
  int row = 0;
  int startCol = 0;
  int endCol = 0;
  bool operator==(const CellSpan&) const = default;
};

struct TerminalLink {
  TerminalLinkKind kind = TerminalLinkKind::url;
  // The URL; the path without its line suffix; or the slash word.
  std::string target;
  // The line number of a path link, when the text had one.
  std::optional<std::int64_t> line;
  // In reading order; never empty.
  std::vector<CellSpan> spans;
  bool operator==(const TerminalLink&) const = default;
};

std::ostream& operator<<(std::ostream& out, TerminalLinkKind kind);
std::ostream& operator<<(std::ostream& out, const CellSpan& span);
std::ostream& operator<<(std::ostream& out, const TerminalLink& link);

// OSC 8 hyperlinks, web addresses, slash words and file paths in the rows of
// the snapshot, in that priority (a cell taken by one is never used by a
// later one), sorted by the first span's row, then its start column.
// `commands` are the slash words the tab's agent knows; empty without an
// agent, which also means no command or ambiguous slash links at all.
// Pieces hard-wrapped by the program itself are joined over at most three
// rows; a soft-wrapped row is one line with the row before.
std::vector<TerminalLink> detectTerminalLinks(const TerminalLinkSnapshot& snapshot,
                                              const std::set<std::string>& commands);

// The first link in list order with a span over the cell.
const TerminalLink* linkAt(const std::vector<TerminalLink>& links, int row, int column);

// Both absent, or the same kind, target, line and spans.
bool sameTerminalLink(const TerminalLink* a, const TerminalLink* b);

}  // namespace vessa
