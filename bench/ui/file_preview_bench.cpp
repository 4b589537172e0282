// The file preview's heavy openings, each against its anchor in the same run:
// - a 100,000-line file from its text to the first painted frame of the
//   code text (line numbers, marks, the code font at one line height),
//   against a bare GtkSourceView with the same text (goal: within 1.5×);
// - the first page of a PDF opened and drawn at 96 dpi by the preview's
//   renderer, against `pdftoppm -f 1 -l 1 -r 96` of the same file (goal:
//   within 2×).
// Run with a display; the PDF pair needs none.

#include <benchmark/benchmark.h>
#include <gtksourceview/gtksource.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "frame_clock.h"
#include "support/temp_dir.h"
#include "ui/file_preview/code_text_preview.h"
#include "ui/file_preview/pdf_renderer.h"
#include "ui/file_preview/pdf_test_document.h"

namespace vessa {
namespace {

const std::string& longFile() {
  static const std::string text = [] {
    std::string made;
    made.reserve(100'000 * 40);
    for (int line = 1; line <= 100'000; ++line) {
      made += "const value" + std::to_string(line) + " = compute(" + std::to_string(line) + ");\n";
    }
    return made;
  }();
  return text;
}

template <class Make>
void openText(benchmark::State& state, Make make) {
  if (!displayReady()) return state.SkipWithError("no display");
  longFile();
  Gtk::Window window;
  window.set_default_size(900, 700);
  window.show_all();
  pumpUntil([&] { return window.get_mapped(); });
  double refresh = 0;
  for (auto _ : state) {
    const auto run = firstPaint(
        window, make, [&](Gtk::Widget& view) { window.add(view); },
        [](Gtk::Widget& view) { return view.get_mapped() && view.get_allocated_height() > 1; }, refresh);
    state.SetIterationTime(run.micros / 1e6);
    window.remove();
    delete run.view;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  state.counters["refresh_ms"] = refresh / 1000;
}

void BM_HundredThousandLinesAsCodeText(benchmark::State& state) {
  openText(state, [] {
    return new ui::CodeTextPreview([] { return AppTheme::light(0xFF4682B4); },
                                   ui::CodeTextInputs{.text = longFile()});
  });
}
BENCHMARK(BM_HundredThousandLinesAsCodeText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The anchor: the same text in a bare source view, read-only, monospace.
void BM_HundredThousandLinesInBareSourceView(benchmark::State& state) {
  openText(state, [] {
    auto* scroller = new Gtk::ScrolledWindow();
    GtkWidget* view = gtk_source_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
    gtk_source_view_set_show_line_numbers(GTK_SOURCE_VIEW(view), TRUE);
    const auto& text = longFile();
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.data(),
                             static_cast<int>(text.size()));
    gtk_container_add(GTK_CONTAINER(scroller->gobj()), view);
    return scroller;
  });
}
BENCHMARK(BM_HundredThousandLinesInBareSourceView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PdfFirstPageByTheRenderer(benchmark::State& state) {
  EventLoop loop{std::make_shared<SystemClock>()};
  const auto bytes = test::threePagePdf();
  for (auto _ : state) {
    auto opening = ui::PdfRenderer::open(bytes).start();
    auto renderer = finishOnLoop(std::move(opening));
    if (!renderer) return state.SkipWithError("the renderer did not open the document");
    auto drawing = renderer->render(0, 96.0 / 72.0).start();
    // The surface is the future's own; it is read where it lies.
    pumpUntil([&] { return drawing.isCompleted(); }, std::chrono::seconds(60));
    if (!drawing.isCompleted() || drawing.hasError()) return state.SkipWithError("the first page was not drawn");
    benchmark::DoNotOptimize(drawing.value().get());
  }
  settle(loop);
}
BENCHMARK(BM_PdfFirstPageByTheRenderer)->Unit(benchmark::kMillisecond)->Iterations(20);

// The anchor: poppler's own tool on the same file, written to a PNG.
void BM_PdfFirstPageByPdftoppm(benchmark::State& state) {
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) return state.SkipWithError("no pdftoppm");
  test::TempDir directory;
  const auto path = directory.path() / "manual.pdf";
  const auto bytes = test::threePagePdf();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                              static_cast<std::streamsize>(bytes->size()));
  const std::string command =
      "pdftoppm -f 1 -l 1 -r 96 -png '" + path.string() + "' '" + (directory.path() / "page").string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) return state.SkipWithError("pdftoppm failed");
  }
}
BENCHMARK(BM_PdfFirstPageByPdftoppm)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace vessa
