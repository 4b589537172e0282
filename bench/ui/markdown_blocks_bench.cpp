#include <benchmark/benchmark.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "core/async/event_loop.h"
#include "frame_clock.h"
#include "ui/markdown/chat_markdown.h"
#include "ui/markdown/chat_markdown_body.h"
#include "ui/markdown/selectable_body.h"

// A reply no one reads whole: a 100,000-line code block and a 10,000-row
// table. Its first screen must not wait for the rest: main-thread time from
// making the view to the frame that paints it, against the refresh interval;
// the anchor is the same reply as plain text in GTK's text view, which lays
// out lazily. Run with a display.
namespace vessa {
namespace {

const std::string& longReply() {
  static const std::string reply = [] {
    std::string text = "Here is the whole dump, then the table.\n\n```python\n";
    for (int i = 0; i < 100'000; ++i) text += "values[" + std::to_string(i) + "] = compute(" + std::to_string(i) + ")\n";
    text += "```\n\n| id | name | size |\n|---|:---|---:|\n";
    for (int i = 0; i < 10'000; ++i) {
      text += "| " + std::to_string(i) + " | item `" + std::to_string(i) + "` | " + std::to_string(i * 7) + " |\n";
    }
    return text + "\nThat is all.";
  }();
  return reply;
}

// Runs `make` and pumps until a frame painted what `painted` says is the
// first screen; the main thread's time.
template <class Make, class Painted, class Prepare = void (*)()>
void firstScreen(benchmark::State& state, Make make, Painted painted, Prepare prepare = [] {}) {
  if (!displayReady()) return state.SkipWithError("no display");
  // Making the reply is the benchmark's work, not the view's.
  longReply();
  ScrollerScreen screen(900);
  timeFirstPaints(state, screen, make, painted, prepare);
  state.counters["bytes"] = static_cast<double>(longReply().size());
}

void BM_LongCodeAndTableReplyFirstScreen(benchmark::State& state) {
  auto theme = [] { return AppTheme::light(0xFF4682B4); };
  ui::ChatMarkdown* markdown = nullptr;
  ChatMarkdownInputs inputs;
  firstScreen(
      state,
      [&]() -> Gtk::Widget* {
        markdown = Gtk::manage(new ui::ChatMarkdown(std::move(inputs), theme));
        return new ui::SelectableBody(*markdown, theme);
      },
      [&](Gtk::Widget&) {
        const auto bodies = markdown->bodies();
        return !bodies.empty() && bodies.front()->builtUnitCount() > 0 && !bodies.front()->paintedViews().empty() &&
               bodies.front()->paintedViews().front()->get_mapped();
      },
      // The caller's copy of the reply, handed over as a chat row hands its
      // block's text: the copy is not the view's work.
      [&] {
        inputs = {};
        inputs.text = longReply();
        inputs.tableCards = true;
      });
}
BENCHMARK(BM_LongCodeAndTableReplyFirstScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LongCodeAndTableReplyAsPlainText(benchmark::State& state) {
  firstScreen(
      state,
      []() -> Gtk::Widget* {
        auto* view = new Gtk::TextView();
        view->get_buffer()->set_text(longReply());
        return view;
      },
      [](Gtk::Widget& view) { return view.get_mapped(); });
}
BENCHMARK(BM_LongCodeAndTableReplyAsPlainText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vessa
