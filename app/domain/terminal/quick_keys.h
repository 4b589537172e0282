#pragma once

// The quick-key row under the terminal: its fixed caps and the sticky Ctrl.

#include <span>
#include <string>
#include <vector>

#include "domain/terminal/key_stroke.h"

namespace vessa {

struct QuickKey {
  // What the cap shows; the arrows draw an icon instead.
  std::string label;
  std::string key;  // empty for the Ctrl latch
  std::vector<std::string> modifiers;
  // Fires again and again while held.
  bool repeat = false;
  // The cap is the Ctrl latch, not a key.
  bool ctrlLatch = false;

  bool operator==(const QuickKey&) const = default;
};

// off, then armed for the next key only, then locked for every key.
enum class CtrlLatch { off, armed, locked };

// The eighteen caps right of the swap cap, in order.
std::span<const QuickKey> quickKeys();

// The latch a tap on the Ctrl cap leaves.
CtrlLatch nextCtrlLatch(CtrlLatch latch);

// What one firing of a key cap sends and leaves the latch at.
struct QuickKeyFiring {
  KeyStroke stroke;
  CtrlLatch latchAfter = CtrlLatch::off;

  bool operator==(const QuickKeyFiring&) const = default;
};

// An engaged latch adds "ctrl" once; an armed one is spent by the key.
QuickKeyFiring fireQuickKey(const QuickKey& key, CtrlLatch latch);

}  // namespace vessa
