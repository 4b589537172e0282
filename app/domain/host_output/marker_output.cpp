/*
 * Splits command output along lines that carry agreed markers, and prints such markers. The pieces
 * are views into the caller's text, so that text must outlive them; only joinText and
 * printMarkerLine return strings of their own.
 */
#include "domain/host_output/marker_output.h"

#include <algorithm>
#include <charconv>

#include "core/text/ascii_text.h"
#include "core/io/shell_quote.h"

namespace vessa {
namespace {

// Offsets (line start, after its line feed) of the lines that are exactly `marker`.
std::vector<std::pair<std::size_t, std::size_t>> markerLines(std::string_view text, std::string_view marker,
                                                             bool lineFeedOptionalAtEnd) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  std::size_t at = 0;
  while ((at = text.find(marker, at)) != std::string_view::npos) {
    const std::size_t after = at + marker.size();
    const bool lineStart = at == 0 || text[at - 1] == '\n';
    // At the very end of the text there is no line feed to check, so the caller decides whether a
    // marker there counts. The min below then keeps the offset within the text.
    const bool lineEnd = after < text.size() ? text[after] == '\n' : lineFeedOptionalAtEnd;
    if (lineStart && lineEnd) found.emplace_back(at, std::min(after + 1, text.size()));
    at = after;
  }
  return found;
}

}  // namespace

std::vector<std::string_view> splitText(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    auto at = text.find(separator);
    // When nothing is found, at is npos and substr takes all that remains. Empty pieces are kept:
    // "a,,b" gives three, and an empty text gives one.
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + separator.size());
  }
}

std::string joinText(const std::vector<std::string_view>& pieces, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += separator;
    joined += pieces[i];
  }
  return joined;
}

std::optional<long long> parseWholeInteger(std::string_view text) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Reading must stop exactly at the end, so "12x" is refused, as are "+5", leading spaces and
  // values out of range.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool hasMarkerLine(std::string_view output, std::string_view marker) {
  for (auto line : splitText(output, "\n")) {
    // Tolerates space around the marker, whereas splitAtMarker needs the line to match exactly.
    if (trimAsciiSpace(line) == marker) return true;
  }
  return false;
}

// The marker is an argument and not the format, so a percent sign in it prints unchanged.
std::string printMarkerLine(std::string_view marker) { return "printf '%s\\n' " + shellQuote(marker); }

// For the last line, next becomes text.size() + 1. Callers must compare it with the size before
// calling again, because substr throws for a start past the end.
std::string_view lineAt(std::string_view text, std::size_t start, std::size_t* next) {
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  *next = end + 1;
  return text.substr(start, end - start);
}

// With marker M, "a\nM\nb\nM\nc" gives "a\n" and "b\n": the second part stops at the second
// marker, and what follows is dropped.
std::pair<std::string_view, std::string_view> splitAtMarker(std::string_view text, std::string_view marker,
                                                            bool lineFeedOptionalAtEnd) {
  const auto found = markerLines(text, marker, lineFeedOptionalAtEnd);
  if (found.empty()) return {text, {}};
  const std::size_t afterEnd = found.size() > 1 ? found[1].first : text.size();
  return {text.substr(0, found[0].first), text.substr(found[0].second, afterEnd - found[0].second)};
}

std::vector<std::string_view> sectionsAfter(std::string_view output, std::string_view prefix) {
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  while ((at = output.find(prefix, at)) != std::string_view::npos) {
    if (at == 0 || output[at - 1] == '\n') starts.push_back(at);
    at += prefix.size();
  }
  std::vector<std::string_view> sections;
  sections.reserve(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t begin = starts[i] + prefix.size();
    // Leaves out the line feed before the next prefix, while the last section keeps its own. If
    // the prefix itself ends in a line feed and the next follows at once, end falls below begin,
    // and the check below yields an empty section.
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : output.size();
    sections.push_back(output.substr(begin, end > begin ? end - begin : 0));
  }
  return sections;
}

}  // namespace vessa
