// Grok updates parsing on a hand-written session repeated to about 32 MB,
// each repetition with its own event, prompt and tool call ids so nothing is
// de-duplicated away, and on the 64 KiB tail the session listing parses.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "domain/chat/grok/grok_updates_parser.h"
#include "transcript_bench_text.h"

namespace vessa {
namespace {

constexpr std::size_t kStreamBytes = 32'000'000;
constexpr std::size_t kTailBytes = 64 * 1024;

const std::string& largeStream() {
  static const std::string text = [] {
    const std::string session = transcript_fixtures::readFile(
        transcript_bench::sourceDir() / "tests/domain/chat/fixtures/grok_updates_session.jsonl");
    std::string out;
    if (session.empty()) return out;
    out.reserve(kStreamBytes + session.size() * 2);
    for (std::size_t repetition = 0; out.size() < kStreamBytes; ++repetition) {
      transcript_bench::appendWithPrefixedIds(
          out, session, repetition,
          {"\"eventId\":\"", "\"promptId\":\"", "\"toolCallId\":\"", "\"tool_call_id\":\"", "\"task_id\":\""});
    }
    return out;
  }();
  return text;
}

// From the first line start inside the last 64 KiB.
std::string_view tail(std::string_view text) {
  if (text.size() <= kTailBytes) return text;
  const std::size_t from = text.find('\n', text.size() - kTailBytes);
  return from == std::string_view::npos ? std::string_view() : text.substr(from + 1);
}

void BM_GrokUpdatesParseLargeStream(benchmark::State& state) {
  transcript_bench::measureParse(state, largeStream(), [](std::string_view text) {
    return parseGrokUpdates(text, false, {.blockIdPrefix = "segment-0-"}).blocks->size();
  });
}
BENCHMARK(BM_GrokUpdatesParseLargeStream)->Unit(benchmark::kMillisecond);

void BM_GrokUpdatesParseTail64KiB(benchmark::State& state) {
  transcript_bench::measureParse(state, tail(largeStream()), [](std::string_view text) {
    return parseGrokUpdates(text, true).blocks->size();
  });
}
BENCHMARK(BM_GrokUpdatesParseTail64KiB)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vessa
