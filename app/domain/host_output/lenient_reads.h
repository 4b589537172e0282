#pragma once

// Lenient reads of the values in host output and transcripts: what is absent,
// blank or malformed reads as none instead of failing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/json.h"

namespace vessa {

// The text trimmed, or none when it is absent or empty after trimming.
std::optional<std::string> nonEmptyString(const std::optional<std::string>& text);
// The same for a JSON value: its text form (a number's digits), trimmed.
std::optional<std::string> nonEmptyString(const Json* value);
// The member's text, untrimmed; none when absent, empty or not a string.
std::optional<std::string> nonEmptyTextAt(const Json& object, std::string_view key);

// A trimmed line that is one JSON object; none for anything else.
std::optional<Json> tryJson(std::string_view line);
// Integers as they are, other numbers truncated; none below 1 or for non-numbers.
std::optional<std::int64_t> positiveInt(const Json* value);
// The first `key = value` line anywhere in the text, quoted or bare, trimmed.
std::optional<std::string> tomlString(std::string_view toml, std::string_view key);
std::optional<bool> tomlBool(std::string_view toml, std::string_view key);

}  // namespace vessa
