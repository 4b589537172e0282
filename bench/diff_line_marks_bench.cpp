#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/text/utf16.h"
#include "domain/file_preview/diff_line_marks.h"

namespace vessa {
namespace {

constexpr int kFileLines = 20000;

// Text that repeats nowhere, the same on every run.
class Letters {
 public:
  std::string ascii(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('a' + next() % 26);
    return text;
  }
  // Han characters: every one three UTF-8 bytes and one code unit, from far
  // more distinct units than a line holds.
  std::string han(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) appendUtf8(text, static_cast<char32_t>(0x4E00 + next() % 3000));
    return text;
  }

 private:
  std::uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  std::uint32_t state_ = 12345;
};

struct Edit {
  std::string diff;
  std::vector<std::string> file;
};

// An agent's edit of a 20,000-line source file: 20 hunks of three context
// lines, two removed and three added lines and two more context lines,
// about 200 diff lines in all, spread over the file and stated 3 lines off.
Edit spreadHunks(bool keepContext) {
  Letters letters;
  Edit edit;
  for (int i = 0; i < kFileLines; ++i) {
    edit.file.push_back("    const value" + std::to_string(i) + " = compute(" + letters.ascii(20) + ");");
  }
  edit.diff = "--- a/src/main.ts\n+++ b/src/main.ts\n";
  for (int hunk = 0; hunk < 20; ++hunk) {
    const int at = hunk * 997 + 5;
    edit.diff += "@@ -" + std::to_string(at) + ",7 +" + std::to_string(at + 3) + ",8 @@\n";
    for (int k = 0; k < 3; ++k) edit.diff += " " + edit.file[at + k] + (keepContext ? "" : " gone") + "\n";
    edit.diff += "-    const old = compute(" + letters.ascii(20) + ");\n-" + letters.ascii(30) + "\n";
    for (int k = 3; k < 6; ++k) edit.diff += "+" + edit.file[at + k] + "\n";
    for (int k = 6; k < 8; ++k) edit.diff += " " + edit.file[at + k] + "\n";
  }
  return edit;
}

// The hardest pairing: one run of 100 removed and 100 added lines of 200
// units each, no two alike, so every pair is compared in full.
Edit oneLongRun(bool han) {
  Letters letters;
  Edit edit;
  edit.diff = "@@ -1,100 +1,100 @@\n";
  const auto line = [&] { return han ? letters.han(200) : letters.ascii(200); };
  for (int i = 0; i < 100; ++i) edit.diff += "-" + line() + "\n";
  for (int i = 0; i < 100; ++i) {
    edit.file.push_back(line());
    edit.diff += "+" + edit.file.back() + "\n";
  }
  for (int i = static_cast<int>(edit.file.size()); i < kFileLines; ++i) {
    edit.file.push_back("line " + std::to_string(i));
  }
  return edit;
}

void runAnchor(benchmark::State& state, const Edit& edit, std::size_t expectedMarks) {
  for (auto _ : state) {
    const AnchoredDiffMarks anchored = anchorDiffLineMarks(edit.diff, edit.file);
    if (anchored.marks.size() != expectedMarks) state.SkipWithError("unexpected marks");
    benchmark::DoNotOptimize(anchored);
  }
}

void BM_AnchorDiffLineMarksSpreadHunks(benchmark::State& state) { runAnchor(state, spreadHunks(true), 60); }
BENCHMARK(BM_AnchorDiffLineMarksSpreadHunks)->Unit(benchmark::kMillisecond);

// No hunk's context is there any more: every position of the file is tried.
void BM_AnchorDiffLineMarksContextGone(benchmark::State& state) { runAnchor(state, spreadHunks(false), 0); }
BENCHMARK(BM_AnchorDiffLineMarksContextGone)->Unit(benchmark::kMillisecond);

void BM_AnchorDiffLineMarksLongRun(benchmark::State& state) { runAnchor(state, oneLongRun(false), 100); }
BENCHMARK(BM_AnchorDiffLineMarksLongRun)->Unit(benchmark::kMillisecond);

void BM_AnchorDiffLineMarksLongHanRun(benchmark::State& state) { runAnchor(state, oneLongRun(true), 100); }
BENCHMARK(BM_AnchorDiffLineMarksLongHanRun)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
