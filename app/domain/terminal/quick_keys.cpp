/*
 * Supplies the fixed table of quick keys and the rules of the sticky Ctrl. The latch state belongs
 * to the caller: both functions take the current value and return the next one, and fireQuickKey
 * returns it together with the stroke to send.
 */
#include "domain/terminal/quick_keys.h"

#include <algorithm>
#include <array>

namespace vessa {

std::span<const QuickKey> quickKeys() {
  // Built on the first call and kept until the program ends, so the returned span stays valid
  // between calls.
  static const std::array<QuickKey, 18> keys{{
      {.label = "/", .key = "/"},
      {.label = "tab", .key = "tab"},
      {.label = "\u21e7tab", .key = "tab", .modifiers = {"shift"}},
      {.label = "ctrl", .ctrlLatch = true},
      {.label = "Enter", .key = "enter"},
      {.label = "\u2191", .key = "up", .repeat = true},
      {.label = "\u2193", .key = "down", .repeat = true},
      {.label = "\u2190", .key = "left", .repeat = true},
      {.label = "\u2192", .key = "right", .repeat = true},
      {.label = "^C", .key = "c", .modifiers = {"ctrl"}},
      {.label = "@", .key = "@"},
      {.label = "-", .key = "-"},
      {.label = "|", .key = "|"},
      {.label = "~", .key = "~"},
      {.label = "home", .key = "home"},
      {.label = "end", .key = "end"},
      {.label = "pgup", .key = "pgup", .repeat = true},
      {.label = "pgdn", .key = "pgdn", .repeat = true},
  }};
  return keys;
}

CtrlLatch nextCtrlLatch(CtrlLatch latch) {
  switch (latch) {
    case CtrlLatch::off: return CtrlLatch::armed;
    case CtrlLatch::armed: return CtrlLatch::locked;
    case CtrlLatch::locked: return CtrlLatch::off;
  }
  return CtrlLatch::off;
}

QuickKeyFiring fireQuickKey(const QuickKey& key, CtrlLatch latch) {
  // The stroke gets its own copy of the modifiers, so adding to it leaves the shared table alone.
  QuickKeyFiring firing{.stroke = {.key = key.key, .modifiers = key.modifiers}, .latchAfter = latch};
  auto& modifiers = firing.stroke.modifiers;
  // The ^C cap brings its own "ctrl" and stays at one. KeyStroke equality compares the lists item
  // by item, so a repeat would make the same press unequal.
  if (latch != CtrlLatch::off && std::find(modifiers.begin(), modifiers.end(), "ctrl") == modifiers.end()) {
    modifiers.emplace_back("ctrl");
  }
  if (latch == CtrlLatch::armed) firing.latchAfter = CtrlLatch::off;
  return firing;
}

}  // namespace vessa
