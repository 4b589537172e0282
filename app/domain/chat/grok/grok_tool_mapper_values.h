#pragma once

// The value readers every Grok record mapping is written in terms of.

#include <optional>
#include <string>
#include <string_view>

#include "domain/chat/parsing/transcript_json.h"

namespace vessa::grok_values {

// A string whose trimmed form is not empty, returned untrimmed.
std::optional<std::string> text(const transcript_json::Element& value);
std::optional<std::string> text(const transcript_json::Object& object, std::string_view key);
std::optional<std::string> text(const std::optional<transcript_json::Object>& object, std::string_view key);

}  // namespace vessa::grok_values
