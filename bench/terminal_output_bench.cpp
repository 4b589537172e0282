#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "terminal/terminal_color_query_scanner.h"
#include "terminal/terminal_contrast_filter.h"

namespace vessa {
namespace {

constexpr std::size_t kOutputBytes = 20u << 20;
// What a PTY read delivers at a time.
constexpr std::size_t kChunkBytes = 4096;

// About 20 MB of what an agent's text interface redraws: true-colour
// spans (some too dark for a dark surface), box drawing, CJK text, cursor
// moves and an occasional colour query.
const std::vector<std::string>& agentOutputChunks() {
  static const std::vector<std::string> chunks = [] {
    std::string output;
    output.reserve(kOutputBytes + 1024);
    for (unsigned line = 0; output.size() < kOutputBytes; ++line) {
      const std::string shade = std::to_string(40 + line % 200);
      output += "\x1b[2K\x1b[1G\x1b[38;2;215;119;87m\xe2\x95\xad\xe2\x94\x80\x1b[38;2;" + shade + ";" + shade +
                ";" + shade + "m";
      for (int i = 0; i < 40; ++i) output += "\xe2\x94\x80";
      output += "\xe2\x95\xae\x1b[0m\r\n";
      output += "\x1b[48;2;38;38;38m\x1b[38;2;20;40;160m \xe2\x94\x82 \xe8\xa8\xad\xe5\xae\x9a\xe3\x83\x95\xe3\x82\xa1"
                "\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x92\xe6\x9b\xb4\xe6\x96\xb0: src/terminal/output.rs line " +
                std::to_string(line) + "\x1b[39m\x1b[49m\r\n";
      output += "\x1b[1mthinking\x1b[22m \x1b[38;5;" + std::to_string(16 + line % 216) +
                "m\xe2\x97\x8f\x1b[0m Reading files and planning the change to the renderer\r\n";
      if (line % 500 == 0) output += "\x1b]11;?\x1b\\";
    }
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
