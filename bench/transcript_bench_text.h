#pragma once

// The texts the transcript parser benchmarks run on: recorded transcripts
// repeated to about 50 MB, and the tail window the chat view parses first.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../tests/support/transcript_fixtures.h"
#include "source_dir.h"

namespace vessa::transcript_bench {

inline constexpr std::size_t kTargetBytes = 50'000'000;
inline constexpr std::size_t kWindowBytes = 256 * 1024;

// The shared fixture folder lies beside the repository; VESSA_TRANSCRIPT_FIXTURES_DIR
// points elsewhere.
inline std::filesystem::path fixturesDir() {
  if (const char* dir = std::getenv("VESSA_TRANSCRIPT_FIXTURES_DIR")) return dir;
  return sourceDir().parent_path() / "shared" / "fixtures" / "transcripts";
}

// The texts of the chosen files of one agent folder, largest first (by name
// among equal sizes) so the tail window holds ordinary lines rather than part
// of one huge line; each ends with a line feed.
template <class Keep>
std::vector<std::string> filesLargestFirst(std::string_view agentFolder, Keep keep) {
  std::vector<std::pair<std::string, std::string>> files;  // name, text
  const std::filesystem::path dir = fixturesDir() / agentFolder;
  for (const std::string& name : transcript_fixtures::jsonlFileNames(dir)) {
    if (keep(name)) files.emplace_back(name, transcript_fixtures::readFile(dir / name));
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
  std::vector<std::string> texts;
  for (auto& [name, text] : files) {
    if (text.empty()) continue;
    if (text.back() != '\n') text += '\n';
    texts.push_back(std::move(text));
  }
  return texts;
}

// Every occurrence of each marker (a JSON key with its colon and opening
// quote) gets "r<repetition>-" in front of its string value, so each
// repetition's ids are its own and de-duplication keeps them all.
inline void appendWithPrefixedIds(std::string& out, std::string_view file, std::size_t repetition,
                                  const std::vector<std::string_view>& markers) {
  const std::string prefix = "r" + std::to_string(repetition) + "-";
  std::size_t start = 0;
  while (true) {
    std::size_t found = std::string_view::npos;
    std::size_t markerSize = 0;
    for (const std::string_view marker : markers) {
      const std::size_t at = file.find(marker, start);
      if (at < found) {
        found = at;
        markerSize = marker.size();
      }
    }
    if (found == std::string_view::npos) break;
    const std::size_t valueStart = found + markerSize;
    out.append(file.substr(start, valueStart - start));
    out.append(prefix);
    start = valueStart;
  }
  out.append(file.substr(start));
}

// The files repeated in order until the text reaches kTargetBytes.
inline std::string repeatedText(const std::vector<std::string>& files, const std::vector<std::string_view>& idMarkers) {
  std::string out;
  if (files.empty()) return out;
  out.reserve(kTargetBytes + (4 << 20));
  for (std::size_t repetition = 0; out.size() < kTargetBytes; ++repetition) {
    for (const auto& file : files) appendWithPrefixedIds(out, file, repetition, idMarkers);
  }
  return out;
}

// Recorded Claude Code main-session files (a sub-agent's file would be
// skipped whole by a main-session parse), entry uuids unique per repetition.
inline const std::string& claudeText() {
  static const std::string text = repeatedText(
      filesLargestFirst("claude-code",
                        [](std::string_view name) { return name.find("__agent-") == std::string_view::npos; }),
      {"\"uuid\":\""});
  return text;
}

// Recorded Codex rollouts. Stable row ids and call pairing come from the
// payload's "id" and "call_id": made unique per repetition, every row is new
// to the parse and every output meets its own call.
inline const std::string& codexText() {
  static const std::string text =
      repeatedText(filesLargestFirst("codex", [](std::string_view) { return true; }), {"\"id\":\"", "\"call_id\":\""});
  return text;
}

// The text from the first line start inside its last kWindowBytes.
inline std::string_view tailWindow(std::string_view text) {
  if (text.size() <= kWindowBytes) return text;
  const std::size_t from = text.find('\n', text.size() - kWindowBytes);
  return from == std::string_view::npos ? std::string_view() : text.substr(from + 1);
}

// Runs `parse` (text -> the number of blocks) once per iteration and reports
// bytes per second and the block count.
template <class Parse>
void measureParse(benchmark::State& state, std::string_view text, Parse parse) {
  if (text.empty()) {
    state.SkipWithError("no transcripts under the fixture folder");
    return;
  }
  std::size_t blocks = 0;
  for (auto _ : state) {
    blocks = parse(text);
    benchmark::DoNotOptimize(blocks);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["blocks"] = static_cast<double>(blocks);
}

}  // namespace vessa::transcript_bench
