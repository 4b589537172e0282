/*
 * Times grokUnifiedDiff on either side of its line cap and the path of an inline image from
 * transcript line to decoded bytes, building every input before the timed loop so that only the
 * calls under test count.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "domain/chat/grok/grok_inline_image.h"
#include "domain/chat/grok/grok_tool_mapper.h"

namespace vessa {
namespace {

// Newlines go between lines, with none at the end; a count of zero gives an empty string.
std::string numberedLines(int count, const char* prefix) {
  std::string text;
  for (int n = 0; n < count; ++n) text.append(n == 0 ? "" : "\n").append(prefix).append(std::to_string(n));
  return text;
}

// The largest compared edit: 2000 lines a side, every tenth line changed.
void BM_GrokUnifiedDiffAtLineCap(benchmark::State& state) {
  const std::string oldText = numberedLines(2000, "line ");
  std::string newText;
  for (int n = 0; n < 2000; ++n) {
    newText.append(n == 0 ? "" : "\n").append(n % 10 == 0 ? "changed " : "line ").append(std::to_string(n));
  }
  for (auto _ : state) benchmark::DoNotOptimize(grokUnifiedDiff(newText, oldText, std::string("/a.txt")));
}
BENCHMARK(BM_GrokUnifiedDiffAtLineCap)->Unit(benchmark::kMillisecond);

// Past the cap the texts are listed, not compared.
void BM_GrokUnifiedDiffPastLineCap(benchmark::State& state) {
  const std::string oldText = numberedLines(20000, "line ");
  const std::string newText = numberedLines(20000, "other ");
  for (auto _ : state) benchmark::DoNotOptimize(grokUnifiedDiff(newText, oldText, std::string("/a.txt")));
}
BENCHMARK(BM_GrokUnifiedDiffPastLineCap)->Unit(benchmark::kMillisecond);

// An 8 MiB screenshot in one transcript line: found, copied out and decoded.
void BM_GrokInlineImageFromLine(benchmark::State& state) {
  // Multiplying by four last keeps the base64 whole without padding: 2796202 * 4 = 11184808
  // characters, decoding to 8388606 bytes.
  const std::string data((8 << 20) / 3 * 4, 'Q');
  const std::string line = R"({"toolCallId":"call_1","content":[{"type":"image","mimeType":"image/png","data":")" +
                           data + R"("}]})";
  for (auto _ : state) {
    const auto payloads = grokInlineImagePayloadsFromLine(line, "call_1");
    benchmark::DoNotOptimize(decodeGrokInlineImagePayloads(payloads));
  }
  // The rate counts the encoded line, about a third larger than the decoded image.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_GrokInlineImageFromLine)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
