#pragma once

// The time of a transcript entry or row, as Instant::parseIso8601 reads it,
// in local time. Agents write one form ("2026-03-01T10:00:00.123Z") on
// every line; it is read here without the general parser, which takes
// every other form.

#include <optional>
#include <string_view>

#include "core/base/instant.h"

namespace vessa {

std::optional<Instant> localEntryTimestamp(std::string_view text);

}  // namespace vessa
