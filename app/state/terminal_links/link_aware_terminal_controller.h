#pragma once

// What the terminal view asks of the links on its screen: the colour of each
// cell, the link under the pointer, and whether a pointer sequence may reach
// the program. A press on a link belongs to the link for its whole sequence,
// so a program with mouse reporting never hears of it.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "domain/terminal/terminal_links.h"

namespace vessa {

class TerminalModel;

// A buffer cell: the row counts the scroll-back.
struct TerminalCellPosition {
  int row = 0;
  int column = 0;
  bool operator==(const TerminalCellPosition&) const = default;
};

// A press or release as the window gives it: the pointer's id, its position
// in logical pixels on the screen, the event's own millisecond stamp, and the
// cell under it (none before the view has a geometry).
struct TerminalPointerEvent {
  int pointer = 0;
  double x = 0;
  double y = 0;
  std::uint32_t time = 0;
  std::optional<TerminalCellPosition> cell;
};

struct TerminalPointerRelease {
  // The emulator saw nothing of this sequence and must not see its end.
  bool swallow = false;
  // A link tapped, to open.
  std::optional<TerminalLink> open;
  // A tap on plain text: the keyboard goes to the terminal.
  bool plainTap = false;
};

// Main loop only; one per screen.
class LinkAwareTerminalController {
 public:
  // A press that travels further than this, or lasts this long, is no tap.
  static constexpr double kTapSlop = 18;
  static constexpr std::uint32_t kTapMilliseconds = 300;

  // False when the links and the colour are what they were, so the view need
  // not repaint.
  bool setLinks(std::vector<TerminalLink> links, std::optional<std::uint32_t> color);
  const std::vector<TerminalLink>& links() const { return links_; }
  std::optional<std::uint32_t> color() const { return color_; }
  // The link colour when a span covers the cell; a lookup of one row's
  // spans, as it runs for every painted cell.
  std::optional<std::uint32_t> linkColorAt(int row, int column) const;
  // Every span on the row, of all links.
  std::span<const CellSpan> spansOnRow(int row) const;
  const TerminalLink* linkAt(const std::optional<TerminalCellPosition>& cell) const;

  void blockPointerSequence(int pointer);
  void releasePointerSequence(int pointer);
  // False while any pointer sequence belongs to a link.
  bool shouldSendPointerInput() const { return blocked_.empty(); }

  // True when the link under the pointer changed, so the pointer's shape does.
  bool hover(const std::optional<TerminalCellPosition>& cell);
  bool hoverExit();
  const std::optional<TerminalLink>& hoveredLink() const { return hovered_; }

  // `terminal` is the screen's model at that moment: a link pressed on one
  // terminal never opens on another. True when the press must be kept from
  // the emulator.
  bool pointerDown(const TerminalPointerEvent& event, const TerminalModel* terminal);
  TerminalPointerRelease pointerUp(const TerminalPointerEvent& event, const TerminalModel* terminal);
  // True when the emulator must not see the cancel either.
  bool pointerCancel(int pointer);

 private:
  struct Press {
    int pointer = 0;
    double x = 0;
    double y = 0;
    std::uint32_t time = 0;
  };
  void releaseLinkPointer();

  std::vector<TerminalLink> links_;
  std::optional<std::uint32_t> color_;
  std::unordered_map<int, std::vector<CellSpan>> spansByRow_;
  std::set<int> blocked_;
  std::optional<TerminalLink> hovered_;
  std::optional<Press> tracked_;
  std::optional<int> linkPointer_;
  std::optional<TerminalLink> pressedLink_;
  const TerminalModel* pressedTerminal_ = nullptr;
};

}  // namespace vessa
