#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

#include "state/markdown/chat_markdown_style.h"
#include "state/markdown_code/code_block_layout.h"

namespace vessa {
namespace {

std::string longCode(int lines) {
  std::string code;
  for (int i = 0; i < lines; ++i) code += "value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ")\n";
  return code;
}

MarkdownRichText codeText(std::string code) {
  MarkdownRichText text;
  text.text = std::move(code);
  text.base = markdownCodeFont();
  text.base.size = 13;
  text.softWrap = false;
  return text;
}

// Opening a code block and painting its first screen (800 px) of rows.
void BM_CodeBlockFirstScreen(benchmark::State& state) {
  const auto code = longCode(static_cast<int>(state.range(0)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 480, 800);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    CodeBlockLayout layout(codeText(code));
    CodeBlockLayout::PaintOptions options;
    options.bottom = 800;
    layout.paint(cr, options);
    benchmark::DoNotOptimize(layout.height());
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CodeBlockFirstScreen)->Arg(400)->Arg(100000)->Unit(benchmark::kMillisecond);

// The anchor: the same code as one Pango layout, as one big label would be.
// 100,000 lines as one layout take minutes and pass Pango's coordinate
// range, so the anchor stops at 10,000.
void BM_CodeBlockAsOneLayout(benchmark::State& state) {
  const auto code = longCode(static_cast<int>(state.range(0)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 480, 800);
  cairo_t* cr = cairo_create(surface);
  PangoFontDescription* font = pango_font_description_from_string("JetBrains Mono, monospace 10");
  for (auto _ : state) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, code.data(), static_cast<int>(code.size()));
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }
  pango_font_description_free(font);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CodeBlockAsOneLayout)->Arg(400)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
