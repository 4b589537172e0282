#include <benchmark/benchmark.h>


#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "domain/markdown/markdown_parser.h"
#include "cmark_gfm_alone.h"
#include "source_dir.h"

namespace vessa {
namespace {

// About 1 MB of reply text: the golden inputs of the parser tests (headings,
// links, footnotes, tasks, tables, raw HTML) and closed math, over and over.
// The math golden ends in an unclosed "$$" that would pair with the next
// copy's opener and hide the text between, so it stays out.
const std::string& megabyteReply() {
  static const std::string reply = [] {
    std::string sample;
    const auto folder = transcript_bench::sourceDir() / "tests/domain/markdown/golden";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() != ".md" || entry.path().stem() == "math") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      sample += text.str() + "\n\n";
    }
    sample += "Inline $x^2$ and \\(a+b\\), costs $5 and $10.\n\n$$\n\\sum_{i=0}^n i\n$$\n\n";
    std::string out;
    while (!sample.empty() && out.size() < 1'000'000) out += sample;
    return out;
  }();
  return reply;
}

// The whole parse: repair, math and front matter, cmark-gfm, tree conversion.
void BM_ParseMarkdownMegabyte(benchmark::State& state) {
  const std::string& reply = megabyteReply();
  const auto set = buildChatMarkdownExtensionSet();
  for (auto _ : state) {
    auto nodes = parseMarkdown(reply, set);
    benchmark::DoNotOptimize(nodes);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_ParseMarkdownMegabyte)->Unit(benchmark::kMillisecond);

// Anchor: cmark-gfm alone with the same extensions.
void BM_CmarkGfmAloneMegabyte(benchmark::State& state) {
  const std::string& reply = megabyteReply();
  for (auto _ : state) markdown_bench::parseWithCmarkGfmAlone(reply);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_CmarkGfmAloneMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
