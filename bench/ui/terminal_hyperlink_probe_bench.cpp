#include <benchmark/benchmark.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "domain/terminal/terminal_links.h"
#include "frame_clock.h"
#include "state/terminal_links/terminal_link_rows.h"
#include "ui/terminal/vte_terminal_model.h"

// What finding the links of one frame costs on a full screen of a terminal
// whose program prints OSC 8 hyperlinks: the emulator is asked for the
// target of every printed cell, one cell at a time. The anchor reads the
// same rows without asking (a terminal whose output never carried a
// hyperlink); detection over the rows is measured apart. A 1280 by 800
// window; run with a display.
namespace vessa {
namespace {

struct HyperlinkScreen {
  std::unique_ptr<ui::VteTerminalModel> model = std::make_unique<ui::VteTerminalModel>();
  Gtk::Window window;
  long rows = 0;

  HyperlinkScreen() {
    window.set_default_size(1280, 800);
    window.add(model->view());
    window.show_all();
    pumpUntil([&] { return model->sized(); });
    const int columns = model->viewWidth();
    std::string output;
    // Every row full of words, each its own hyperlink, the way a listing
    // of files with links prints.
    for (int row = 0; row < model->viewHeight(); ++row) {
      std::string line;
      for (int word = 0; static_cast<int>(line.size()) < columns - 12; ++word) {
        const std::string name = "file" + std::to_string(row) + "_" + std::to_string(word);
        output += "\033]8;;file:///srv/" + name + "\033\\" + name + "\033]8;;\033\\ ";
        line += name + " ";
      }
      if (row + 1 < model->viewHeight()) output += "\r\n";
    }
    model->write(output);
    pumpUntil([&] { return model->cursor().row + 1 >= model->viewHeight(); });
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    rows = model->viewHeight();
  }
  ~HyperlinkScreen() { window.remove(); }
};

template <class Read>
void readFrame(benchmark::State& state, bool hyperlinks, Read read) {
  if (!displayReady()) return state.SkipWithError("no display");
  HyperlinkScreen screen;
  std::size_t cells = 0;
  for (auto _ : state) {
    auto painted = screen.model->paintedScreen(hyperlinks);
    cells = 0;
    for (const auto& row : painted.rows) cells += row.cells.size();
    read(screen, painted);
    benchmark::DoNotOptimize(painted);
  }
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["columns"] = screen.model->viewWidth();
  state.counters["rows"] = static_cast<double>(screen.rows);
}

void BM_TerminalRowsWithHyperlinkTargets(benchmark::State& state) {
  readFrame(state, true, [](HyperlinkScreen&, const ui::VteTerminalModel::PaintedRows&) {});
}
BENCHMARK(BM_TerminalRowsWithHyperlinkTargets)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_TerminalRowsWithoutHyperlinkTargets(benchmark::State& state) {
  readFrame(state, false, [](HyperlinkScreen&, const ui::VteTerminalModel::PaintedRows&) {});
}
BENCHMARK(BM_TerminalRowsWithoutHyperlinkTargets)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_TerminalLinksOfAFrameWithHyperlinks(benchmark::State& state) {
  std::size_t links = 0;
  readFrame(state, true, [&](HyperlinkScreen& screen, const ui::VteTerminalModel::PaintedRows& painted) {
    links = detectTerminalLinks(
                terminalLinkSnapshotOf(painted.rows, static_cast<int>(painted.first), screen.model->viewWidth()), {})
                .size();
  });
  state.counters["links"] = static_cast<double>(links);
}
BENCHMARK(BM_TerminalLinksOfAFrameWithHyperlinks)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace vessa
