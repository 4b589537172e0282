#include <benchmark/benchmark.h>

#include <string>

#include "domain/markdown_editor/markdown_link_edits.h"
#include "domain/markdown_editor/markdown_table_edits.h"
#include "domain/markdown_editor/markdown_task_list.h"

namespace vessa {
namespace {

// A long notes file the preview edits in place: 200 sections of prose with
// links, a task list, a fenced block and a five-row table, about 4,000
// lines in all.
std::u16string notesDocument() {
  std::u16string text;
  for (int section = 0; section < 200; ++section) {
    const std::u16string n = std::u16string(1, static_cast<char16_t>(u'a' + section % 26));
    text += u"## Section " + n + u"\n\n";
    text += u"See [the guide](https://example.org/" + n + u") and [notes][ref] before `[not](a link)`.\n";
    text += u"Another line with **bold** text and an image ![0.50](img/" + n + u".png).\n\n";
    text += u"- [ ] first task\n- [x] second task\n  - [ ] nested task\n\n";
    text += u"```js\nconst table = '| a | b |';\n```\n\n";
    text += u"| Name | Value | Note |\n| :--- | ---: | --- |\n";
    for (int row = 0; row < 5; ++row) text += u"| key " + n + u" | 12.5 | \\| escaped |\n";
    text += u"\n";
  }
  return text;
}

void BM_FindPipeTables(benchmark::State& state) {
  const std::u16string text = notesDocument();
  for (auto _ : state) benchmark::DoNotOptimize(findPipeTables(text));
}
BENCHMARK(BM_FindPipeTables);

// The edit proves the table again with a fresh scan, then rewrites only the
// table's lines.
void BM_InsertTableColumnInTheLastTable(benchmark::State& state) {
  const std::u16string text = notesDocument();
  const TableScan last = findPipeTables(text).back();
  for (auto _ : state) benchmark::DoNotOptimize(insertTableColumn(text, last, 1));
}
BENCHMARK(BM_InsertTableColumnInTheLastTable);

void BM_LocateMarkdownLinks(benchmark::State& state) {
  const std::u16string text = notesDocument();
  for (auto _ : state) benchmark::DoNotOptimize(locateMarkdownLinks(text));
}
BENCHMARK(BM_LocateMarkdownLinks);

// Editing checks the span against a fresh scan of the whole source.
void BM_EditTheLastLink(benchmark::State& state) {
  const std::u16string text = notesDocument();
  const MarkdownLinkSpan last = locateMarkdownLinks(text).back();
  for (auto _ : state) benchmark::DoNotOptimize(editMarkdownLink(text, last, u"https://example.org/new", u"new"));
}
BENCHMARK(BM_EditTheLastLink);

void BM_FindTaskListItems(benchmark::State& state) {
  const std::u16string text = notesDocument();
  for (auto _ : state) benchmark::DoNotOptimize(findTaskListItems(text));
}
BENCHMARK(BM_FindTaskListItems);

}  // namespace
}  // namespace vessa
