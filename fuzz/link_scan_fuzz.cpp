// Throws arbitrary text at the file-path, task-id and web-link scanners, which
// see every reply, tool output and terminal line. Any crash, sanitizer report
// or broken invariant below aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/chat_links/file_path_link.h"
#include "domain/chat_links/web_link.h"

namespace {

using namespace vessa;

// Ends the process on the first broken rule, so the fuzzer keeps the input that caused it. The
// message names the rule and the input's size but not the input itself, which may hold any bytes.
void require(bool condition, const char* what, std::string_view input) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Rebuilds the input from the shown text of the segments, then tests the same input as one whole
// path. Text lost, repeated or reordered by the scanner shows up in the joined copy.
void checkFilePaths(std::string_view text) {
  const auto segments = linkifyFilePaths(text);
  require(!segments.empty(), "at least one segment", text);
  std::string joined;
  for (const auto& segment : segments) {
    std::visit([&joined](const auto& part) { joined += part.text; }, segment);
    if (const auto* path = std::get_if<FilePathSegment>(&segment)) {
      require(!path->path.empty(), "a path is never empty", text);
      const std::string_view shown = path->text;
      require(shown.starts_with(path->path), "shown text starts with the path", text);
      // With the path "src/a.cpp" shown as "src/a.cpp:12" the rest is ":12", which passes. A lone
      // ":" or any other character after the path fails.
      const std::string_view rest = shown.substr(path->path.size());
      require(rest.empty() || (rest.front() == ':' && rest.size() > 1), "only a line part follows the path", text);
      // This holds one way only: a parsed line number needs a shown suffix, but a suffix without a
      // parsed line is accepted.
      if (path->line) require(!rest.empty(), "a line was shown", text);
    }
    if (const auto* task = std::get_if<CodexTaskSegment>(&segment)) {
      require(matchWholeCodexTask(task->text) == task->text, "a task segment is a whole task id", text);
    }
  }
  require(joined == text, "segments cover the text in order", text);

  if (const auto whole = matchWholeFilePath(text)) {
    require(whole->text == trimWhiteSpace(text), "a whole path is the trimmed text", text);
    require(whole->path.find('/') != std::string::npos, "a whole path has a slash", text);
  }
}

void checkWebLinks(std::string_view text) {
  // Positions and lengths here are UTF-16 units while the text is UTF-8, so a two-byte "é" counts
  // as one. Comparing against text.size() would mix the two measures.
  const std::size_t units = utf16Length(text);
  // Every start is tried, as the markdown parser does at each letter; a cap
  // keeps one input from taking seconds.
  const std::size_t limit = units < 512 ? units : 512;
  // The bound is inclusive, so in a text of up to 512 units the position just past the last unit
  // is tried too, and an empty text still gets one call.
  for (std::size_t position = 0; position <= limit; ++position) {
    const auto match = matchWebUrlAt(text, position);
    if (!match) continue;
    // The quick test may accept places where no URL follows, but it must not reject one where the
    // full matcher succeeds, or a caller that asks it first would miss links.
    require(couldStartWebUrl(text, position), "a match starts where a URL may", text);
    const std::size_t length = utf16Length(match->text);
    require(utf16Substring(text, position, position + length) == match->text, "match text is the source", text);
    require(match->href == match->text || match->href == "https://" + match->text, "href is the text", text);
    // The trim result is compared with a length in UTF-16 units. Equality means that trimming a
    // finished match again removes nothing.
    require(trimAutolinkTail(match->text) == length, "a match has no tail left to trim", text);
  }
  require(trimAutolinkTail(text) <= units, "trimming keeps at most the text", text);
  if (const auto whole = matchWholeWebUrl(text)) {
    require(whole->text == trimWhiteSpace(text), "a whole URL is the trimmed text", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkFilePaths(text);
  checkWebLinks(text);
  return 0;
}
