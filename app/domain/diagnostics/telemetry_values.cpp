#include "domain/diagnostics/telemetry_values.h"

#include <limits>

namespace vessa::telemetry_values {

std::optional<std::int64_t> jsonInteger(const Json& value) {
  // Non-negative numbers parse as unsigned and may lie beyond int64.
  if (value.is_number_unsigned()) {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(value.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

bool isFingerprint8(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.size() == 8 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace vessa::telemetry_values
