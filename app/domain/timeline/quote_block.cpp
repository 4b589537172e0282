/*
 * Builds a quote block from a selection, a note and a source reference, and joins it to the text
 * already in the composer. The selection is split into lines, stripped of blank ones at both ends
 * and marked with ">"; the reference goes directly above it and the note follows after a blank
 * line. An empty block means there is nothing to insert, and appending one leaves the composer
 * text as it was.
 */
#include "domain/timeline/quote_block.h"

#include <vector>

#include "core/text/text_trim.h"
#include "domain/chat/path_scope.h"

namespace vessa {
namespace {

// Empty text gives one empty line, and a final newline gives an empty last line. The views point
// into `text`, which must outlive them.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// "\na \n\nb\n" becomes "> a", ">" and "> b": outer blank lines go, inner ones stay so the quote
// is not split in two. A wholly blank selection gives an empty string.
std::string quotedLines(std::string_view selection) {
  const std::vector<std::string_view> lines = linesOf(selection);
  std::size_t first = 0;
  std::size_t last = lines.size();
  while (first < last && isBlank(lines[first])) ++first;
  while (last > first && isBlank(lines[last - 1])) --last;
  std::string quoted;
  for (std::size_t index = first; index < last; ++index) {
    if (index > first) quoted += '\n';
    const std::string_view line = trimTrailingWhiteSpace(lines[index]);
    quoted += line.empty() ? ">" : "> ";
    quoted += line;
  }
  return quoted;
}

}  // namespace

std::string buildQuoteBlock(std::string_view selection, std::string_view note,
                            const std::optional<std::string>& sourceReference) {
  std::string quoted = quotedLines(selection);
  const std::string_view trimmedNote = trimWhiteSpace(note);
  // Tested before the reference is added, because a reference alone does not make a block.
  if (quoted.empty() && trimmedNote.empty()) return {};
  const std::string_view reference = sourceReference ? trimWhiteSpace(*sourceReference) : std::string_view();
  if (!reference.empty()) quoted = quoted.empty() ? std::string(reference) : std::string(reference) + "\n" + quoted;
  if (trimmedNote.empty()) return quoted;
  // By now `quoted` includes any reference, so empty means that the note stands alone.
  if (quoted.empty()) return std::string(trimmedNote);
  return quoted + "\n\n" + std::string(trimmedNote);
}

std::optional<std::string> quoteSourceReference(const std::optional<std::string>& filePath,
                                                const std::optional<std::string>& projectFolder) {
  if (!filePath) return std::nullopt;
  const std::string_view path = trimWhiteSpace(*filePath);
  if (path.empty()) return std::nullopt;
  const auto relative = relativePathWithin(
      path, projectFolder ? std::optional<std::string_view>(*projectFolder) : std::optional<std::string_view>());
  if (relative) return "@" + *relative;
  return std::string(path);
}

std::string appendQuoteToComposer(std::string_view composerText, std::string_view block) {
  if (block.empty()) return std::string(composerText);
  // Trailing blanks are cut so that exactly one blank line parts the two: "fix this \n" and "> a"
  // give "fix this\n\n> a". A blank composer is replaced by the block.
  const std::string_view kept = trimTrailingWhiteSpace(composerText);
  if (kept.empty()) return std::string(block);
  return std::string(kept) + "\n\n" + std::string(block);
}

}  // namespace vessa
