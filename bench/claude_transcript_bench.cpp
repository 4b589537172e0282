// Claude transcript parsing on recorded Claude Code files repeated to about
// 50 MB (bench/claude_transcript_node_baseline.mjs builds the same text for
// a comparison with a plain JSON.parse loop), and on the tail window the chat
// view parses first.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/chat/claude_transcript_parser.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTargetBytes = 50'000'000;
constexpr std::size_t kWindowBytes = 256 * 1024;

// The shared fixture folder lies beside the repository; VESSA_TRANSCRIPT_FIXTURES_DIR
// points elsewhere.
fs::path fixturesDir() {
  if (const char* dir = std::getenv("VESSA_TRANSCRIPT_FIXTURES_DIR")) return dir;
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "fixtures" / "transcripts";
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Main-session files only, largest first (by name among equal sizes), so the
// tail window holds ordinary lines rather than part of one huge screenshot
// line. Sub-agent files would be skipped whole by a main-session parse.
std::vector<std::string> sessionFiles() {
  std::vector<std::pair<std::string, std::string>> files;  // name, text
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fixturesDir() / "claude-code", error)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".jsonl" && name.find("__agent-") == std::string::npos) {
      files.emplace_back(name, readFile(entry.path()));
    }
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.second.size() != b.second.size() ? a.second.size() > b.second.size() : a.first < b.first;
  });
  std::vector<std::string> texts;
  for (auto& [name, text] : files) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    texts.push_back(std::move(text));
  }
  return texts;
}

// Each repetition gets its own entry uuids, so de-duplication keeps them all.
void appendRepetition(std::string& out, std::string_view file, std::size_t repetition) {
  constexpr std::string_view kUuid = "\"uuid\":\"";
  const std::string prefix = "r" + std::to_string(repetition) + "-";
  std::size_t start = 0;
  for (std::size_t found = file.find(kUuid); found != std::string_view::npos; found = file.find(kUuid, start)) {
    const std::size_t valueStart = found + kUuid.size();
    out.append(file.substr(start, valueStart - start));
    out.append(prefix);
    start = valueStart;
  }
  out.append(file.substr(start));
}

// Built once per process: empty when the fixtures are missing.
const std::string& largeTranscript() {
  static const std::string text = [] {
    const std::vector<std::string> files = sessionFiles();
    std::string out;
    if (files.empty()) return out;
    out.reserve(kTargetBytes + (4 << 20));
    for (std::size_t repetition = 0; out.size() < kTargetBytes; ++repetition) {
      for (const auto& file : files) appendRepetition(out, file, repetition);
    }
    return out;
  }();
  return text;
}

void BM_ClaudeTranscriptParse50MB(benchmark::State& state) {
  const std::string& text = largeTranscript();
  if (text.empty()) {
    state.SkipWithError("no Claude transcripts under the fixture folder");
    return;
  }
  std::size_t blocks = 0;
  for (auto _ : state) {
    const ChatSessionData data = parseClaudeTranscript(text, false);
    blocks = data.blocks->size();
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_ClaudeTranscriptParse50MB)->Unit(benchmark::kMillisecond);

void BM_ClaudeTranscriptParseTailWindow(benchmark::State& state) {
  const std::string& text = largeTranscript();
  if (text.empty()) {
    state.SkipWithError("no Claude transcripts under the fixture folder");
    return;
  }
  // The window starts at the first line start inside the last 256 KiB.
  const std::size_t from = text.find('\n', text.size() - kWindowBytes) + 1;
  const std::string_view window = std::string_view(text).substr(from);
  std::size_t blocks = 0;
  for (auto _ : state) {
    const ClaudeSessionParseResult result = parseClaudeTranscriptSegment(window, false, true);
    blocks = result.data.blocks->size();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * window.size()));
  state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_ClaudeTranscriptParseTailWindow)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vessa
