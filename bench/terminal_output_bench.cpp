#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent_output_text.h"
#include "terminal/terminal_color_query_scanner.h"
#include "terminal/terminal_contrast_filter.h"

namespace vessa {
namespace {

constexpr std::size_t kOutputBytes = 20u << 20;
// What a PTY read delivers at a time.
constexpr std::size_t kChunkBytes = 4096;

// About 20 MB of an agent's redraws, as PTY reads deliver them.
const std::vector<std::string>& agentOutputChunks() {
  static const std::vector<std::string> chunks = [] {
    const std::string output = bench::agentOutputText(kOutputBytes);
    std::vector<std::string> split;
    for (std::size_t at = 0; at < output.size(); at += kChunkBytes) split.push_back(output.substr(at, kChunkBytes));
    return split;
  }();
  return chunks;
}

std::int64_t totalBytes(const std::vector<std::string>& chunks) {
  std::int64_t total = 0;
  for (const auto& chunk : chunks) total += static_cast<std::int64_t>(chunk.size());
  return total;
}

void BM_TerminalOutputFilterAndScanner(benchmark::State& state) {
  const auto& chunks = agentOutputChunks();
  for (auto _ : state) {
    std::size_t queries = 0;
    TerminalColorQueryScanner scanner([&](const std::string&, const std::vector<std::string>&) { ++queries; });
    TerminalContrastFilter filter;
    std::size_t written = 0;
    for (const auto& chunk : chunks) {
      filter.setColors(0xFF1E1E2E, 0xFFCCCCCC);
      written += filter.process(scanner.process(chunk)).size();
    }
    benchmark::DoNotOptimize(written);
    benchmark::DoNotOptimize(queries);
  }
  state.SetBytesProcessed(state.iterations() * totalBytes(chunks));
}
BENCHMARK(BM_TerminalOutputFilterAndScanner)->Unit(benchmark::kMillisecond);

// The anchor: finding every ESC in the same chunks, the least any filter
// of this output must do.
void BM_TerminalOutputEscapeScanAnchor(benchmark::State& state) {
  const auto& chunks = agentOutputChunks();
  for (auto _ : state) {
    std::size_t escapes = 0;
    for (const auto& chunk : chunks) {
      const char* at = chunk.data();
      const char* end = at + chunk.size();
      while (const void* found = std::memchr(at, '\x1b', static_cast<std::size_t>(end - at))) {
        ++escapes;
        at = static_cast<const char*>(found) + 1;
      }
    }
    benchmark::DoNotOptimize(escapes);
  }
  state.SetBytesProcessed(state.iterations() * totalBytes(chunks));
}
BENCHMARK(BM_TerminalOutputEscapeScanAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
