#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/json.h"

// Value checks shared by the telemetry and health allow-lists.
namespace vessa::telemetry_values {

// A JSON integer (never a float or a boolean) as int64; unsigned values
// beyond its range saturate, which keeps every range check meaningful.
std::optional<std::int64_t> jsonInteger(const Json& value);

inline bool integerIn(const Json& value, std::int64_t low, std::int64_t high) {
  const auto number = jsonInteger(value);
  return number && *number >= low && *number <= high;
}

// Exactly eight lower-case hex digits: the short fingerprint form that
// health snapshots and telemetry reports carry for keys.
bool isFingerprint8(const Json& value);

inline bool among(std::initializer_list<std::string_view> words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

inline bool textAmong(const Json& value, std::initializer_list<std::string_view> words) {
  return value.is_string() && among(words, value.get_ref<const std::string&>());
}

template <std::size_t N>
bool among(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

template <std::size_t N>
bool textAmong(const Json& value, const std::array<std::string_view, N>& words) {
  return value.is_string() && among(words, value.get_ref<const std::string&>());
}

}  // namespace vessa::telemetry_values
