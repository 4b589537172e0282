#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cmark_gfm_alone.h"
#include "core/text/utf16.h"
#include "domain/markdown_editor/markdown_block_scan.h"

namespace vessa {
namespace {

// About 1 MB of a document as the preview edits it: every kind of block the
// scanner tells apart, with prose that holds no block markers and lines that
// do, over and over.
const std::string& megabyteDocument() {
  static const std::string document = [] {
    const std::string sample =
        "# Release notes\n\n"
        "The sync service now retries a dropped upload with a growing pause, up to a minute,\n"
        "and tells the user once it gives up. Older clients keep working unchanged.\n\n"
        "- retries with back-off\n- one notice per failure\n  - grouped by folder\n\n"
        "> Quoted from the design review:\n> keep the pause below a minute.\n\n"
        "```cpp\nint pause = std::min(60, 2 * previous);\n```\n\n"
        "| Setting | Default |\n| --- | :---: |\n| retries | 5 |\n| pause | 60 s |\n\n"
        "$$\nt_n = \\min(60, 2^n)\n$$\n\n"
        "1. open the folder\n2. press *Sync*\n\n"
        "Setext title\n------------\n\n"
        "    indented code line\n\n"
        "<details>\n<summary>More</summary>\n</details>\n\n"
        "***\n\n";
    std::string text;
    while (text.size() < 1'000'000) text += sample;
    return text;
  }();
  return document;
}

const std::u16string& megabyteSource() {
  static const std::u16string source = toUtf16(megabyteDocument());
  return source;
}

// A paragraph half way down, so delete and move succeed and both scans run
// over the whole document.
int middleParagraph(const std::vector<MarkdownBlockSpan>& spans) {
  for (std::size_t i = spans.size() / 2; i < spans.size(); ++i) {
    if (spans[i].kind == MarkdownBlockKind::paragraph && i > 0) return static_cast<int>(i);
  }
  return -1;
}

void BM_ScanMarkdownBlocksMegabyte(benchmark::State& state) {
  const std::u16string& source = megabyteSource();
  for (auto _ : state) {
    auto spans = scanMarkdownBlocks(source);
    benchmark::DoNotOptimize(spans);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(megabyteDocument().size()));
}
BENCHMARK(BM_ScanMarkdownBlocksMegabyte)->Unit(benchmark::kMillisecond);

// The check of the given spans against a fresh scan, the edit, and the scan
// that verifies the result.
void BM_DeleteMarkdownBlockMegabyte(benchmark::State& state) {
  const std::u16string& source = megabyteSource();
  const std::vector<MarkdownBlockSpan> spans = scanMarkdownBlocks(source);
  const int index = middleParagraph(spans);
  if (index < 0 || !deleteMarkdownBlock(source, spans, index)) {
    state.SkipWithError("the middle paragraph cannot be deleted");
    return;
  }
  for (auto _ : state) {
    auto edited = deleteMarkdownBlock(source, spans, index);
    benchmark::DoNotOptimize(edited);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(megabyteDocument().size()));
}
BENCHMARK(BM_DeleteMarkdownBlockMegabyte)->Unit(benchmark::kMillisecond);

void BM_MoveMarkdownBlockMegabyte(benchmark::State& state) {
  const std::u16string& source = megabyteSource();
  const std::vector<MarkdownBlockSpan> spans = scanMarkdownBlocks(source);
  const int index = middleParagraph(spans);
  if (index < 0 || !moveMarkdownBlock(source, spans, index, -1)) {
    state.SkipWithError("the middle paragraph cannot be moved up");
    return;
  }
  for (auto _ : state) {
    auto edited = moveMarkdownBlock(source, spans, index, -1);
    benchmark::DoNotOptimize(edited);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(megabyteDocument().size()));
}
BENCHMARK(BM_MoveMarkdownBlockMegabyte)->Unit(benchmark::kMillisecond);

// Anchor: cmark-gfm alone parsing the same document once.
void BM_CmarkGfmAloneBlockDocument(benchmark::State& state) {
  const std::string& document = megabyteDocument();
  for (auto _ : state) markdown_bench::parseWithCmarkGfmAlone(document);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document.size()));
}
BENCHMARK(BM_CmarkGfmAloneBlockDocument)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
