#include "domain/markdown_editor/markdown_block_chunks.h"

#include "core/text/ecma_regex.h"
#include "core/text/utf16.h"

namespace vessa {
namespace {

using ChunkPlan = std::vector<std::vector<MarkdownBlockChunk>>;

// Wider than the scanner's definition pattern: "[]: x" defines nothing for
// the scanner but still makes the renderer read the text as one body.
bool hasLinkDefinitionLine(std::u16string_view source) {
  static const EcmaRegex pattern("^ {0,3}\\[(?!\\^)[^\\]]*\\]:", {.multiLine = true});
  return pattern.test(source);
}

// Its offsets still select its raw text in this source.
bool selectsItsText(const MarkdownBlockSpan& block, std::u16string_view source) {
  return block.start <= block.end && block.end <= source.size() &&
         source.substr(block.start, block.end - block.start) == block.raw;
}

bool standsAlone(const MarkdownBlockSpan& block) { return block.editable && block.kind != MarkdownBlockKind::table; }

// One chunk per editable block; runs of the others merge into one chunk
// that keeps the blank lines between them. Text between two chunks belongs
// to neither.
std::vector<MarkdownBlockChunk> chunksOf(const std::vector<MarkdownBlockSpan>& blocks, std::size_t first,
                                         std::size_t last, std::u16string_view source) {
  std::vector<MarkdownBlockChunk> chunks;
  std::size_t at = first;
  while (at <= last) {
    if (standsAlone(blocks[at])) {
      chunks.push_back({blocks[at].raw, blocks[at].index});
      ++at;
      continue;
    }
    std::size_t runEnd = at;
    while (runEnd + 1 <= last && !standsAlone(blocks[runEnd + 1])) ++runEnd;
    const std::size_t start = blocks[at].start;
    chunks.push_back({std::u16string(source.substr(start, blocks[runEnd].end - start)), std::nullopt});
    at = runEnd + 1;
  }
  return chunks;
}

}  // namespace

std::string MarkdownBlockChunk::toString() const {
  return "MarkdownBlockChunk(" + (blockIndex ? std::to_string(*blockIndex) : std::string("null")) + ", " +
         std::to_string(text.size()) + "c)";
}

std::optional<ChunkPlan> planMarkdownBlockChunks(const std::optional<std::vector<MarkdownBlockSpan>>& blocks,
                                                 const std::vector<ChatMarkdownSegment>& segments,
                                                 std::u16string_view source) {
  if (!blocks || blocks->empty() || segments.empty()) return std::nullopt;
  if (hasLinkDefinitionLine(source) || planMarkdownChunkMode(source) == MarkdownChunkPlanMode::singleBody) {
    return std::nullopt;
  }
  const std::vector<MarkdownBlockSpan>& list = *blocks;
  ChunkPlan plan;
  plan.reserve(segments.size());
  std::size_t next = 0;
  for (const ChatMarkdownSegment& segment : segments) {
    if (segment.table) {
      if (next >= list.size() || list[next].kind != MarkdownBlockKind::table || !selectsItsText(list[next], source)) {
        return std::nullopt;
      }
      plan.emplace_back();
      ++next;
      continue;
    }
    const std::u16string text = toUtf16(segment.markdown);
    const std::size_t first = next;
    for (;;) {
      if (next >= list.size()) return std::nullopt;
      const MarkdownBlockSpan& block = list[next];
      if (block.kind == MarkdownBlockKind::table || !selectsItsText(block, source)) return std::nullopt;
      // Blocks out of order can cover no segment.
      if (block.end < list[first].start) return std::nullopt;
      const std::size_t covered = block.end - list[first].start;
      if (covered < text.size()) {
        ++next;
        continue;
      }
      if (covered > text.size() || source.substr(list[first].start, covered) != text) return std::nullopt;
      break;
    }
    plan.push_back(chunksOf(list, first, next, source));
    ++next;
  }
  if (next != list.size()) return std::nullopt;
  return plan;
}

}  // namespace vessa
