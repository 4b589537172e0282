#pragma once

// Whole numbers read from request JSON.

#include <cstdint>
#include <limits>
#include <optional>

#include "core/text/json.h"

namespace vessa::backend {

// The value when it is a JSON integer that fits a signed 64-bit column;
// the parser keeps larger ones unsigned, and reading those as signed would
// wrap them to negative numbers.
inline std::optional<std::int64_t> jsonInteger(const Json& value) {
  if (value.is_number_unsigned()) {
    const std::uint64_t number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace vessa::backend
