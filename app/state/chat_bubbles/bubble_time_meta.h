#pragma once

#include <string>

#include "core/base/instant.h"

namespace vessa {

class AppLocalizations;

// The time under a bubble: the time of day, or the full date and time once
// tapped; empty for an unknown time, which then shows nothing.
struct BubbleTimeMetaFace {
  std::string text;
  std::string tooltip;
  bool operator==(const BubbleTimeMetaFace&) const = default;
};

BubbleTimeMetaFace bubbleTimeMetaFace(const Instant& time, bool expanded, const AppLocalizations& texts);

// The key scroll code and tests find a bubble's time by.
inline std::string bubbleTimeMetaKey(const std::string& blockId) { return "time-" + blockId; }

}  // namespace vessa
