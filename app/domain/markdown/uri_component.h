#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// Percent escapes decoded; none when an escape is malformed or the bytes are
// not UTF-8, so a caller keeps the text as written instead.
std::optional<std::string> decodeUriComponent(std::string_view text);

}  // namespace vessa
