/*
 * Times the core text helpers one by one: UTF-16 truncation, ISO 8601 in both directions, base64
 * in both directions, a regex search and typed reads from a JSON object. Input that has to be
 * built is made before the timed loop, and results go through DoNotOptimize so the compiler can't
 * drop the calls. The benchmarks over large inputs also report bytes per second.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "core/text/base64.h"
#include "core/base/instant.h"
#include "core/text/json.h"
#include "core/text/regex.h"
#include "core/text/utf16.h"

namespace vessa {
namespace {

// About 1 MiB of terminal-like text: mostly ASCII with accents, CJK and emoji.
std::string mixedText() {
  const std::string line = "agent: édition du fichier 設定.json ✓ done 😀 in 12ms\n";
  std::string text;
  // The loop can overshoot 1 MiB by less than one line, so the extra room avoids a reallocation.
  text.reserve((1 << 20) + line.size());
  while (text.size() < (1 << 20)) text += line;
  return text;
}

void BM_Utf16Truncate(benchmark::State& state) {
  const std::string text = mixedText();
  // The text ends in "ms\n", so the cut drops just those three ASCII characters, near the very
  // end, and splits no surrogate pair.
  const std::size_t limit = utf16Length(text) - 3;
  for (auto _ : state) benchmark::DoNotOptimize(utf16Truncate(text, limit));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf16Truncate);

void BM_ParseIso8601(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(Instant::parseIso8601("2026-12-17T07:10:20.123456+01:00"));
  }
}
BENCHMARK(BM_ParseIso8601);

void BM_ToIso8601(benchmark::State& state) {
  // This is 2026-12-17 07:10:20.123456 in UTC: the clock time of the parsing benchmark's text, but
  // an hour later as an instant, since that text is at +01:00.
  const Instant instant = Instant::fromMicrosecondsSinceEpoch(1'797'491'420'123'456, true);
  for (auto _ : state) benchmark::DoNotOptimize(instant.toIso8601());
}
BENCHMARK(BM_ToIso8601);

std::string megabyte() {
  std::string bytes(1 << 20, '\0');
  // 131 is odd, so the low byte takes all 256 values before repeating: 7, 138, 13 (269 - 256) and
  // so on.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
  return bytes;
}

void BM_Base64Encode(benchmark::State& state) {
  const std::string bytes = megabyte();
  for (auto _ : state) benchmark::DoNotOptimize(base64Encode(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Base64Encode);

void BM_Base64Decode(benchmark::State& state) {
  const std::string text = base64Encode(megabyte());
  for (auto _ : state) benchmark::DoNotOptimize(base64Decode(text));
  // Counts encoded characters, about a third more than the bytes they decode to, so this rate and
  // the encoder's have different units.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64Decode);

void BM_RegexFindAll(benchmark::State& state) {
  const std::string text = mixedText();
  // Compiled once, outside the timing. Each line of the text holds one match, "12ms".
  const Regex regex("\\b\\d+ms\\b");
  for (auto _ : state) benchmark::DoNotOptimize(regex.findAll(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RegexFindAll);

void BM_JsonObjectReader(benchmark::State& state) {
  const Json value = parseJson(R"({"id": "3f1c", "host": "build-01", "port": 22,
      "load": 0.75, "active": true, "tags": ["ci", "gpu"], "user": null,
      "session": {"name": "main", "windows": 3}})");
  for (auto _ : state) {
    // Built inside the loop, so its cost counts; parsing the JSON does not.
    const JsonObjectReader reader(value);
    benchmark::DoNotOptimize(reader.requireString("id"));
    benchmark::DoNotOptimize(reader.requireString("host"));
    benchmark::DoNotOptimize(reader.requireInt("port"));
    benchmark::DoNotOptimize(reader.requireNumber("load"));
    benchmark::DoNotOptimize(reader.requireBool("active"));
    benchmark::DoNotOptimize(reader.requireArray("tags").size());
    benchmark::DoNotOptimize(reader.optionalString("user"));
    benchmark::DoNotOptimize(reader.requireObject("session").requireInt("windows"));
  }
}
BENCHMARK(BM_JsonObjectReader);

}  // namespace
}  // namespace vessa
