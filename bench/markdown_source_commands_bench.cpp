#include <benchmark/benchmark.h>

#include <string>

#include "domain/markdown_editor/markdown_source_commands.h"

namespace vessa {
namespace {

constexpr int kDocumentLines = 20000;

// A long note of list items, quotes and paragraphs with CRLF breaks: the
// size at which a toolbar press must still feel immediate.
std::u16string longDocument() {
  std::u16string text;
  for (int line = 0; line < kDocumentLines; ++line) {
    switch (line % 4) {
      case 0:
        text += u"- item with `code` and **bold**";
        break;
      case 1:
        text += u"1. numbered entry";
        break;
      case 2:
        text += u"> quoted line";
        break;
      default:
        text += u"A plain paragraph line of ordinary length.";
    }
    text += u"\r\n";
  }
  return text;
}

// A press on a caret in the middle of the document.
void BM_LineCommandAtCaret(benchmark::State& state) {
  const std::u16string text = longDocument();
  const auto middle = static_cast<std::ptrdiff_t>(text.size() / 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(toggleLineBlock(text, middle, middle, LineBlockKind::orderedList));
    benchmark::DoNotOptimize(toggleCodeFence(text, middle, middle));
    benchmark::DoNotOptimize(insertBlockSnippet(text, middle, middle, kDividerSnippet));
  }
}
BENCHMARK(BM_LineCommandAtCaret)->Unit(benchmark::kMillisecond);

// The whole document selected: every line is touched and renumbered.
void BM_LineCommandOverEverything(benchmark::State& state) {
  const std::u16string text = longDocument();
  const auto end = static_cast<std::ptrdiff_t>(text.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(toggleLineBlock(text, 0, end, LineBlockKind::orderedList));
    benchmark::DoNotOptimize(setHeadingLevel(text, 0, end, 2));
  }
}
BENCHMARK(BM_LineCommandOverEverything)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
