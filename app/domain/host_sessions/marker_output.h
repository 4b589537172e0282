#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// The pieces of `text` between occurrences of `separator` (one piece for a
// text without it, an empty piece at either end when it starts or ends there).
std::vector<std::string_view> splitText(std::string_view text, std::string_view separator);
// The pieces joined back with `separator`.
std::string joinText(const std::vector<std::string_view>& pieces, std::string_view separator);
// A whole decimal integer (a leading minus allowed), nothing else around it.
std::optional<long long> parseWholeInteger(std::string_view text);
// Some line of the output, trimmed of ASCII white space, is `marker`.
bool hasMarkerLine(std::string_view output, std::string_view marker);
// The shell statement that prints `marker` and a line feed; printf, because
// some shells' echo reads backslashes in what it prints.
std::string printMarkerLine(std::string_view marker);

}  // namespace vessa
