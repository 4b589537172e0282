#pragma once

// Recorded agent transcripts read and cut the way the chat pipeline cuts
// them: line-aligned segments that begin at turn starts. Plain std only, so
// the benchmarks can use it too.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vessa::transcript_fixtures {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// JSONL text from its lines, each ended by a line feed.
inline std::string lines(const std::vector<std::string>& all) {
  std::string text;
  for (const auto& line : all) text += line + "\n";
  return text;
}

// A table row: transcript lines and the blocks they give, described one
// per string by the test's own describer.
struct LinesCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> blocks;
};

inline void PrintTo(const LinesCase& value, std::ostream* out) { *out << value.name; }

// The ".jsonl" files of a folder by name; none when the folder is missing.
inline std::vector<std::string> jsonlFileNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().extension() == ".jsonl") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct TextLine {
  std::size_t offset;
  std::string_view text;  // Without its line feed.
};

// Every line split at "\n", empty ones included; no line after a final "\n".
inline std::vector<TextLine> splitLines(std::string_view text) {
  std::vector<TextLine> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back({start, text.substr(start, end - start)});
    start = end + 1;
  }
  return lines;
}

// Cut offsets for `count` segments: the turn starts nearest to equal shares
// of the text, ascending. Fewer when there are too few starts; none without
// a start after the first byte.
inline std::vector<std::size_t> segmentCuts(const std::vector<std::size_t>& turnStarts, std::size_t textSize,
                                            std::size_t count) {
  std::vector<std::size_t> starts;
  for (const std::size_t start : turnStarts) {
    if (start > 0) starts.push_back(start);
  }
  if (starts.empty()) return {};
  std::set<std::size_t> cuts;
  const auto distance = [](std::size_t a, std::size_t b) { return a > b ? a - b : b - a; };
  for (std::size_t k = 1; k < count; ++k) {
    const std::size_t target = textSize * k / count;
    cuts.insert(*std::min_element(starts.begin(), starts.end(), [&](std::size_t a, std::size_t b) {
      return distance(a, target) < distance(b, target);
    }));
  }
  return {cuts.begin(), cuts.end()};
}

// Segments that begin at the cuts (line starts); each but the newest also
// reads the first `overlap` lines of the next one again, as when a boundary
// moves between two loads.
inline std::vector<std::string_view> splitAtCuts(std::string_view text, const std::vector<std::size_t>& cuts,
                                                 std::size_t overlap) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  for (const std::size_t cut : cuts) {
    std::size_t end = cut;
    for (std::size_t line = 0; line < overlap && end < text.size(); ++line) {
      const std::size_t feed = text.find('\n', end);
      end = feed == std::string_view::npos ? text.size() : feed + 1;
    }
    segments.push_back(text.substr(start, end - start));
    start = cut;
  }
  segments.push_back(text.substr(start));
  return segments;
}

// "segment-<offset>-": the block id prefix the history loader gives a
// segment that starts at `offset` in the file.
inline std::string segmentPrefix(std::size_t offset) { return "segment-" + std::to_string(offset) + "-"; }

}  // namespace vessa::transcript_fixtures
