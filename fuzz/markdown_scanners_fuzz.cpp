// Throws arbitrary text at the markdown scanners that read agent replies and
// previewed files before any parser does. Any crash, sanitizer report or
// broken invariant below aborts the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/markdown/front_matter.h"
#include "domain/markdown/math_syntax.h"
#include "domain/markdown/table_segmentation.h"

namespace {

using namespace vessa;

void require(bool condition, const char* what, std::string_view input) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

// Checks the shape of each segment, then whether a source without tables came through unchanged.
// Tables must be rectangular, so code that pairs cells with headers by index stays in bounds.
void checkSegments(std::string_view source) {
  const auto segments = splitMarkdownTableSegments(source);
  require(!segments.empty(), "a split is never empty", source);
  bool anyTable = false;
  for (const auto& segment : segments) {
    if (!segment.table) {
      // Blank markdown is allowed only as the sole segment, because a split must return something
      // even for an empty source.
      require(segments.size() == 1 || !isBlank(segment.markdown), "markdown segments hold text", source);
      continue;
    }
    anyTable = true;
    const ChatTableData& table = *segment.table;
    require(segment.markdown.empty(), "a table segment has no markdown", source);
    require(!table.headers.empty(), "a table has columns", source);
    require(table.alignments.size() == table.headers.size(), "one alignment per column", source);
    for (const auto& row : table.rows) require(row.size() == table.headers.size(), "one cell per column", source);
  }
  // Exact equality is asked for only when the first and last lines both hold text. A source such
  // as "\nabc" has a blank first line, so it is left out of this comparison.
  if (!anyTable && segments.size() == 1) {
    const std::size_t firstEnd = source.find('\n');
    const std::size_t lastStart = source.rfind('\n');
    // Without a line break the whole source is both the first and the last line: substr with npos
    // as its length takes everything, and the conditional covers the other edge.
    const bool edgesHoldText = !isBlank(source.substr(0, firstEnd)) &&
                               !isBlank(lastStart == std::string_view::npos ? source : source.substr(lastStart + 1));
    if (edgesHoldText) require(segments[0].markdown == source, "a source without tables is kept whole", source);
  }
}

// Tries every UTF-16 offset, so the scanners also meet starts in the middle of a word, a formula
// or a surrogate pair. The UTF-8 input is passed along only for the failure message.
void checkMath(std::string_view input, std::u16string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    // The block scanner is called only at line starts, meaning offset 0 or just after a line
    // break; inline math is tried everywhere.
    if (at == 0 || text[at - 1] == u'\n') {
      if (const auto block = scanMathBlock(text, at)) {
        // An end past the start means a caller that resumes there moves forward, and it keeps the
        // subtraction on the next line from wrapping.
        require(block->end > at && block->end <= text.size(), "a block ends after its start", input);
        require(block->tex.size() < block->end - at, "block tex lies inside the block", input);
        require(block->closed || block->end == text.size(), "an unclosed block runs to the end", input);
      }
    }
    if (const auto span = inlineMathAt(text, at)) {
      require(span->start == at && span->end <= text.size(), "inline math starts at its offset", input);
      // A span of 5 units with 3 of tex leaves 2 for delimiters, one on each side; a span of 7
      // leaves 4, two on each side. Tex longer than its span would wrap to a huge number and fail
      // the next check.
      const std::size_t delimiters = span->end - span->start - span->tex.size();
      require(delimiters == 2 || delimiters == 4, "inline tex is the text between delimiters", input);
      // Half the delimiter units come before the tex, so it must sit at that offset, copied
      // without trimming or unescaping.
      require(text.substr(span->start + delimiters / 2, span->tex.size()) == span->tex, "inline tex is copied",
              input);
    }
  }
}

void checkFrontMatter(std::string_view input, std::u16string_view text) {
  const auto span = scanFrontMatter(text);
  if (!span) return;
  // Two fences of three units with a line break between them give the minimum, 3 + 1 + 3 = 7.
  require(span->end <= text.size() && span->end >= 7, "front matter holds two fences", input);
  require(text.substr(0, span->end) == span->text, "front matter is the source's start", input);
}

void checkFenceMarker(std::string_view input) {
  const std::string_view line = input.substr(0, std::min(input.find('\n'), input.size()));
  const std::string_view marker = markdownFenceMarker(line);
  // An empty marker means the line opens no fence, and testing it first keeps front() off an empty
  // view. For "```cpp" a marker of "```" passes; a two-character run or a mix of characters would
  // fail.
  require(marker.empty() || (marker.size() >= 3 && line.starts_with(marker) &&
                             marker.find_first_not_of(marker.front()) == std::string_view::npos),
          "a fence marker is a run of one character", input);
}

}  // namespace

// The scanners don't share one encoding: segments and fences take the raw UTF-8 bytes, math and
// front matter the converted copy. The checks are independent, so their order doesn't matter.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::u16string text = toUtf16(input);
  checkSegments(input);
  checkMath(input, text);
  checkFrontMatter(input, text);
  checkFenceMarker(input);
  return 0;
}
