#pragma once

#include <string>
#include <string_view>

namespace vessa {

// Unicode white space (and the byte-order mark), what user-facing texts from
// transcripts are trimmed of. Input is UTF-8; malformed bytes are kept.
std::string_view trimWhiteSpace(std::string_view text);
std::string_view trimLeadingWhiteSpace(std::string_view text);
std::string_view trimTrailingWhiteSpace(std::string_view text);
// The whole text is white space (or empty).
bool isBlank(std::string_view text);
// Every run of white space made one space, then trimmed.
std::string collapseWhiteSpace(std::string_view text);

}  // namespace vessa
