#pragma once

#include <optional>
#include <string>

#include "core/base/instant.h"

namespace vessa {

// The compact age of a list row: "now", "5m", "4h", "3d"; empty without a
// time. Not translated: callers put it inside a catalogue message.
std::string relativeTime(const std::optional<Instant>& time, const Instant& now);

}  // namespace vessa
