#include <benchmark/benchmark.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "core/async/event_loop.h"
#include "frame_clock.h"
#include "ui/tool_cards/tool_card_body.h"

// An open shell card whose command printed 10,000 lines: its first frame
// must fit in one refresh interval, because the block lays out only the
// lines its 320-pixel window shows. Main-thread time from making the block
// to the frame that paints it; the anchor is the same text in a plain
// Gtk::Label, which lays out all of it. Run with a display.
namespace vessa {
namespace {

const std::string& longOutput() {
  static const std::string output = [] {
    std::string text;
    for (int i = 0; i < 10'000; ++i) {
      text += "[" + std::to_string(i) + "/10000] Compiling src/module_" + std::to_string(i % 97) + ".cpp -o obj/" +
              std::to_string(i) + ".o\n";
    }
    return text;
  }();
  return output;
}

template <class Make, class Painted>
void firstFrame(benchmark::State& state, Make make, Painted painted) {
  if (!displayReady()) return state.SkipWithError("no display");
  longOutput();
  ScrollerScreen screen(720);
  timeFirstPaints(state, screen, make, painted);
  state.counters["lines"] = 10'000;
}

void BM_TerminalBlockOfTenThousandLinesFirstFrame(benchmark::State& state) {
  auto theme = [] { return AppTheme::light(0xFF4682B4); };
  ui::TerminalBlock* block = nullptr;
  firstFrame(
      state,
      [&]() -> Gtk::Widget* {
        block = new ui::TerminalBlock(std::string("make -j8"), longOutput(), [] {}, theme);
        return block;
      },
      [&](Gtk::Widget&) {
        auto* output = block->outputText();
        return output != nullptr && output->get_mapped() && output->codeLayout().laidOutLines() > 0;
      });
}
BENCHMARK(BM_TerminalBlockOfTenThousandLinesFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TenThousandLinesInAPlainLabel(benchmark::State& state) {
  firstFrame(
      state,
      []() -> Gtk::Widget* {
        auto* label = new Gtk::Label(longOutput());
        label->set_xalign(0);
        return label;
      },
      [](Gtk::Widget& view) { return view.get_mapped(); });
}
BENCHMARK(BM_TenThousandLinesInAPlainLabel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace vessa
