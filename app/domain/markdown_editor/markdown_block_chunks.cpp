#include "domain/markdown_editor/markdown_block_chunks.h"

namespace vessa {
namespace {

using ChunkPlan = std::vector<std::vector<MarkdownBlockChunk>>;

// Its offsets still select its raw text in this source.
bool selectsItsText(const MarkdownBlockSpan& block, std::string_view source) {
  return block.start <= block.end && block.end <= source.size() &&
         source.substr(block.start, block.end - block.start) == block.raw;
}

bool standsAlone(const MarkdownBlockSpan& block) { return block.editable && block.kind != MarkdownBlockKind::table; }

// One chunk per editable block; runs of the others merge into one chunk
// that keeps the blank lines between them. Text between two chunks belongs
// to neither.
std::vector<MarkdownBlockChunk> chunksOf(const std::vector<MarkdownBlockSpan>& blocks, std::size_t first,
                                         std::size_t last, std::string_view source) {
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
    chunks.push_back({std::string(source.substr(start, blocks[runEnd].end - start)), std::nullopt});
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
                                                 std::string_view source) {
  if (!blocks || blocks->empty() || segments.empty()) return std::nullopt;
  if (hasLinkOrFootnoteDefinition(source)) return std::nullopt;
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
    const std::string& text = segment.markdown;
    const std::size_t first = next;
    for (;;) {
      if (next >= list.size()) return std::nullopt;
      const MarkdownBlockSpan& block = list[next];
      if (block.kind == MarkdownBlockKind::table || !selectsItsText(block, source)) return std::nullopt;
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
