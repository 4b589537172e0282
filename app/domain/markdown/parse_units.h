#pragma once

// A long reply is parsed and laid out a stretch at a time, nearest the
// viewport first, so its first screen does not wait for the whole text. The
// cuts fall only where a top-level block must end anyway: at a blank line
// followed by an unindented line outside code, math and raw HTML, never
// before a list item (a cut list would restart its numbering).

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vessa {

struct MarkdownParseUnit {
  // Byte offsets into the source; the units tile it.
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const MarkdownParseUnit&) const = default;
};

// The source in consecutive units of at least `minBytes` where a cut allows
// it (the last may be shorter). A top-level fenced code block of at least
// `markdownLargeFenceBytes` is a unit of its own, whatever its neighbours'
// sizes. One unit when the source defines link references or footnotes,
// which reach across the whole text.
std::vector<MarkdownParseUnit> splitMarkdownParseUnits(std::string_view source, std::size_t minBytes);

inline constexpr std::size_t markdownLargeFenceBytes = 64 * 1024;

// A unit that is one unindented fenced code block and nothing else (closed
// on its last non-blank line, or never closed): its info string and code,
// as the parser would give them. Such a unit needs no parse.
struct WholeFencedCode {
  std::string_view info;
  std::string_view code;
};
std::optional<WholeFencedCode> wholeFencedCode(std::string_view unit);

}  // namespace vessa
