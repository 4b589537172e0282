// Throws arbitrary text at the block scan and the chunk plan that decide
// which rendered blocks of a previewed file can be edited one at a time.
// Any crash, sanitizer report or broken invariant below aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/utf16.h"
#include "domain/markdown/table_segmentation.h"
#include "domain/markdown_editor/markdown_block_chunks.h"
#include "domain/markdown_editor/markdown_block_scan.h"

namespace {

using namespace vessa;

void require(bool condition, const char* what, std::u16string_view input) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s (input of %zu UTF-16 units)\n", what, input.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The block scan works on UTF-16 offsets, while the table split below reads the UTF-8 text. The
  // chunk plan has to bring the two views together.
  const std::u16string source = toUtf16(text);
  const auto blocks = scanMarkdownBlocks(source);
  std::size_t previousEnd = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const MarkdownBlockSpan& block = blocks[i];
    require(block.index == static_cast<int>(i), "blocks count from 0", source);
    // This comes before the substr call below: an end before the start would wrap the unsigned
    // length, and a start past the source would throw.
    require(block.start <= block.end && block.end <= source.size(), "a block lies inside the source", source);
    // The comparison is strict, so at least one unit separates two blocks: after a block ending at
    // 5 the next starts at 6 or later. The first block is exempt because it may start at 0.
    require(i == 0 || block.start > previousEnd, "blocks are in order and apart", source);
    require(source.substr(block.start, block.end - block.start) == block.raw, "a block selects its raw text", source);
    require(!block.raw.empty() && block.raw.front() != u'\n', "a block starts on a line of its own", source);
    previousEnd = block.end;
  }
  const auto segments = splitMarkdownTableSegments(text);
  // The planner may decline by returning no plan, and that is a valid outcome with nothing more to
  // check.
  if (const auto plan = planMarkdownBlockChunks(blocks, segments, source)) {
    require(plan->size() == segments.size(), "one chunk list per segment", source);
    for (std::size_t s = 0; s < segments.size(); ++s) {
      require(!segments[s].table || (*plan)[s].empty(), "a table has no chunks", source);
      for (const MarkdownBlockChunk& chunk : (*plan)[s]) {
        require(!chunk.text.empty(), "a chunk holds text", source);
        // A chunk without a block index is only required to hold text. One with an index must
        // match its block exactly, since an edit of that chunk stands for the block's source
        // range.
        if (chunk.blockIndex) {
          // The range is checked first because the next line indexes blocks with this value.
          require(*chunk.blockIndex >= 0 && *chunk.blockIndex < static_cast<int>(blocks.size()), "a chunk's block exists",
                  source);
          require(chunk.text == blocks[*chunk.blockIndex].raw, "an editable chunk is its block", source);
        }
      }
    }
  }
  return 0;
}
