#include <benchmark/benchmark.h>
#include <cairo.h>

#include "state/markdown/markdown_body_layout.h"
#include "support/markdown_documents.h"

namespace vessa {
namespace {

using test::MarkdownDocumentBuilder;
using Span = MarkdownDocumentBuilder::Span;

// A long reply: prose with inline code and links, code blocks and tables,
// `rounds` times over (about 1 kB a round).
MarkdownDocumentBuilder longReply(int rounds) {
  MarkdownDocumentBuilder doc;
  for (int i = 0; i < rounds; ++i) {
    doc.heading(3, "Step " + std::to_string(i))
        .paragraph({{Span::plain, "Run "},
                    {Span::code, "make -j6 install"},
                    {Span::plain, " and then read the "},
                    {Span::link, "notes", "https://example.org/notes"},
                    {Span::plain, " before you change "},
                    {Span::strong, "anything"},
                    {Span::plain, " in the configuration, which is read once at start and kept for the session."}})
        .item(0, "•", "a list item that wraps onto a second line at the widths a chat bubble has")
        .code("for (int i = 0; i < n; ++i) {\n  total += values[i];\n}\nreturn total;")
        .table({{"Name", "Size"}, {"a.txt", "12"}, {"b.png", "4096"}}, {});
  }
  return doc;
}

// Building and laying out the whole body, then painting its first screen.
void BM_MarkdownBodyFirstScreen(benchmark::State& state) {
  const auto doc = longReply(static_cast<int>(state.range(0)));
  const auto document = doc.build();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 480, 800);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    MarkdownBodyLayout body(document, doc.sheet());
    benchmark::DoNotOptimize(body.layout(480));
    body.paint(cr, {});
  }
  state.counters["bytes"] = static_cast<double>(document->plainText().size());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_MarkdownBodyFirstScreen)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// Painting one screen of a body already laid out: what a scroll costs.
void BM_MarkdownBodyRepaint(benchmark::State& state) {
  const auto doc = longReply(1000);
  MarkdownBodyLayout body(doc.build(), doc.sheet());
  body.layout(480);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 480, 800);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) body.paint(cr, {});
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_MarkdownBodyRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
