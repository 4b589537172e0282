#pragma once

// Reading what a host command prints: lines, split text, whole integers,
// marker lines and the sections between them; and the statement that prints
// a marker.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

std::string_view lineAt(std::string_view text, std::size_t start, std::size_t* next);

template <class OnLine>
void forEachLine(std::string_view text, OnLine&& onLine) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = 0;
    onLine(lineAt(text, start, &next));
    start = next;
  }
}

// Newest line first; stops when `onLine` returns true.
template <class OnLine>
void forEachLineBackwards(std::string_view text, OnLine&& onLine) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t newline = text.rfind('\n', end - 1);
    const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    if (onLine(text.substr(start, end - start))) return;
    if (newline == std::string_view::npos) return;
    end = newline;
  }
}

// (before the first line that is exactly `marker`, between it and the next
// such line). Without the marker: (the whole text, empty).
std::pair<std::string_view, std::string_view> splitAtMarker(std::string_view text, std::string_view marker,
                                                            bool lineFeedOptionalAtEnd);
// The text after every line-initial `prefix`, each up to the line feed
// before the next one; what precedes the first is dropped.
std::vector<std::string_view> sectionsAfter(std::string_view output, std::string_view prefix);

}  // namespace vessa
