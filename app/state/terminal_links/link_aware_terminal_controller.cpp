/*
 * Decides which cells are coloured as links, which link is hovered, and whether a press opens a
 * link or goes to the emulator. setLinks indexes the spans by row for the lookups that painting
 * and hovering make. pointerDown remembers the press and blocks the emulator when it lands on a
 * link; pointerUp or pointerCancel lifts that block. Hovered and pressed links are kept as copies,
 * so they outlive a replacement of the link list.
 */
#include "state/terminal_links/link_aware_terminal_controller.h"

#include <algorithm>
#include <cmath>

namespace vessa {

bool LinkAwareTerminalController::setLinks(std::vector<TerminalLink> links, std::optional<std::uint32_t> color) {
  if (links == links_ && color == color_) return false;
  links_ = std::move(links);
  color_ = color;
  spansByRow_.clear();
  for (const TerminalLink& link : links_) {
    for (const CellSpan& span : link.spans) spansByRow_[span.row].push_back(span);
  }
  // A hovered link that is gone must not keep the pointing hand.
  if (hovered_ && std::find(links_.begin(), links_.end(), *hovered_) == links_.end()) hovered_.reset();
  return true;
}

std::optional<std::uint32_t> LinkAwareTerminalController::linkColorAt(int row, int column) const {
  if (!color_) return std::nullopt;
  for (const CellSpan& span : spansOnRow(row)) {
    // Both ends count: a span from 4 to 6 colours columns 4, 5 and 6.
    if (span.startCol <= column && column <= span.endCol) return color_;
  }
  return std::nullopt;
}

std::span<const CellSpan> LinkAwareTerminalController::spansOnRow(int row) const {
  const auto found = spansByRow_.find(row);
  if (found == spansByRow_.end()) return {};
  return found->second;
}

const TerminalLink* LinkAwareTerminalController::linkAt(const std::optional<TerminalCellPosition>& cell) const {
  // Most rows hold no link, and the row index answers those without a search through all links.
  if (!cell || spansOnRow(cell->row).empty()) return nullptr;
  return vessa::linkAt(links_, cell->row, cell->column);
}

void LinkAwareTerminalController::blockPointerSequence(int pointer) { blocked_.insert(pointer); }

void LinkAwareTerminalController::releasePointerSequence(int pointer) { blocked_.erase(pointer); }

bool LinkAwareTerminalController::hover(const std::optional<TerminalCellPosition>& cell) {
  const TerminalLink* link = linkAt(cell);
  // Moving between cells of the same link changes nothing, so the caller need not update the
  // pointer.
  if (sameTerminalLink(link, hovered_ ? &*hovered_ : nullptr)) return false;
  hovered_ = link != nullptr ? std::optional<TerminalLink>(*link) : std::nullopt;
  return true;
}

bool LinkAwareTerminalController::hoverExit() {
  if (!hovered_) return false;
  hovered_.reset();
  return true;
}

bool LinkAwareTerminalController::pointerDown(const TerminalPointerEvent& event, const TerminalModel* terminal) {
  if (!tracked_) {
    tracked_ = Press{event.pointer, event.x, event.y, event.time};
    if (const TerminalLink* link = linkAt(event.cell)) {
      linkPointer_ = event.pointer;
      pressedLink_ = *link;
      pressedTerminal_ = terminal;
      blockPointerSequence(event.pointer);
    }
  } else {
    // A second pointer: the gesture is no tap any more, and no link opens.
    tracked_.reset();
    // linkPointer_ and its block stay, so the rest of the first pointer's sequence is still kept
    // from the emulator.
    pressedLink_.reset();
  }
  return !shouldSendPointerInput();
}

TerminalPointerRelease LinkAwareTerminalController::pointerUp(const TerminalPointerEvent& event,
                                                              const TerminalModel* terminal) {
  // Stamps are milliseconds that wrap; the difference does not.
  const bool tap = tracked_ && tracked_->pointer == event.pointer &&
                   std::hypot(event.x - tracked_->x, event.y - tracked_->y) <= kTapSlop &&
                   static_cast<std::uint32_t>(event.time - tracked_->time) < kTapMilliseconds;
  tracked_.reset();
  TerminalPointerRelease release;
  // Asked before releaseLinkPointer lifts the block, or the emulator would see the end of a
  // sequence whose start it missed.
  release.swallow = !shouldSendPointerInput();
  if (linkPointer_ == event.pointer) {
    // Taken out first, because releaseLinkPointer clears both members.
    const std::optional<TerminalLink> link = std::move(pressedLink_);
    const TerminalModel* pressedOn = pressedTerminal_;
    releaseLinkPointer();
    // The link is looked up again at the release, so it must still be in the current list and
    // under the pointer.
    if (link && tap && terminal == pressedOn && sameTerminalLink(linkAt(event.cell), &*link)) release.open = link;
    return release;
  }
  // A pointer that pressed a link has returned above, so its tap never counts as plain.
  release.plainTap = tap;
  return release;
}

bool LinkAwareTerminalController::pointerCancel(int pointer) {
  // Read before the block is lifted, as in pointerUp.
  const bool swallow = !shouldSendPointerInput();
  if (linkPointer_ == pointer) releaseLinkPointer();
  if (tracked_ && tracked_->pointer == pointer) tracked_.reset();
  return swallow;
}

void LinkAwareTerminalController::releaseLinkPointer() {
  if (linkPointer_) releasePointerSequence(*linkPointer_);
  linkPointer_.reset();
  pressedLink_.reset();
  pressedTerminal_ = nullptr;
}

}  // namespace vessa
