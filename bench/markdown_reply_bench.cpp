/*
 * Runs the same megabyte of recorded replies through two paths: cmark-gfm parsing all of it, and
 * the chat's own path, which splits it into units and builds only those that fill one screen. Both
 * benchmarks take the text from one cached string, stop with an error when the recordings yield no
 * text, and attach the same shape counters once timing is over, so their figures can be read
 * against each other.
 */
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "domain/markdown/parse_units.h"
#include "cmark_gfm_alone.h"
#include "source_dir.h"
#include "state/markdown/markdown_body_layout.h"
#include "state/markdown/markdown_body_render.h"
#include "support/fixture_chat_texts.h"

namespace vessa {
namespace {

// Height estimates, layout and the painted surface share this width, so the units are painted at
// the width they were laid out for.
constexpr double kWidth = 900;
constexpr double kScreen = 800;

// A megabyte-long reply made of the recorded replies, in their order and
// over again: their fences, tables, lists and prose as agents write them.
const std::string& recordedMegabyteReply() {
  // Built on the first call and kept, so later calls cost nothing and both benchmarks see
  // identical bytes.
  static const std::string reply = [] {
    const auto texts =
        test::fixtureChatTexts((transcript_bench::sourceDir() / "../shared/fixtures/transcripts").string());
    std::string sample;
    for (const auto& entry : texts) {
      // The blank line keeps the last paragraph of one reply from running into the first of the
      // next.
      if (!entry.fromUser) sample += entry.text + "\n\n";
    }
    // Whole copies are appended, so the text overshoots the target: a sample of 300,000 bytes
    // gives four copies, 1,200,000 bytes. An empty sample could never reach it, so it skips the
    // loop and the callers get an empty string.
    std::string out;
    while (!sample.empty() && out.size() < 1'000'000) out += sample;
    return out;
  }();
  return reply;
}

// Looks at the start of each line without parsing Markdown: a closed fence counts twice, for its
// opening and closing lines, and a line starting with a pipe counts even inside a fence.
void countShapes(benchmark::State& state, const std::string& reply) {
  int fences = 0;
  int tableLines = 0;
  std::size_t pos = 0;
  while (pos < reply.size()) {
    std::size_t end = reply.find('\n', pos);
    // A last line without a break ends at the text's end; pos then moves past the size and the
    // loop stops.
    if (end == std::string::npos) end = reply.size();
    const std::string_view line(reply.data() + pos, end - pos);
    const auto first = line.find_first_not_of(' ');
    // A blank line gives npos, which compare would reject with an exception, so that is tested
    // first. A line shorter than three characters from there just compares unequal.
    if (first != std::string_view::npos && line.compare(first, 3, "```") == 0) ++fences;
    if (first != std::string_view::npos && line[first] == '|') ++tableLines;
    pos = end + 1;
  }
  state.counters["fences"] = fences;
  state.counters["table_lines"] = tableLines;
  state.counters["bytes"] = static_cast<double>(reply.size());
}

// Anchor: cmark-gfm alone parsing the whole reply with the same extensions.
void BM_RecordedReplyCmarkGfmParse(benchmark::State& state) {
  const std::string& reply = recordedMegabyteReply();
  if (reply.empty()) {
    state.SkipWithError("no recorded transcripts beside the checkout");
    return;
  }
  for (auto _ : state) markdown_bench::parseWithCmarkGfmAlone(reply);
  countShapes(state, reply);
}
BENCHMARK(BM_RecordedReplyCmarkGfmParse)->Unit(benchmark::kMillisecond);

// What the chat does before the reply's first screen shows: cut it into
// units, estimate every unit's height, then parse, build and lay out units
// from the top until the screen is full, and paint that screen.
void BM_RecordedReplyFirstScreen(benchmark::State& state) {
  const std::string& reply = recordedMegabyteReply();
  if (reply.empty()) {
    state.SkipWithError("no recorded transcripts beside the checkout");
    return;
  }
  const auto theme = AppTheme::light(0xFF4682B4);
  MarkdownBodyRenderOptions options;
  options.sheet = chatMarkdownStyle(theme);
  options.inlines.colorScheme = theme.colorScheme;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kWidth),
                                                        static_cast<int>(kScreen));
  std::size_t unitsBuilt = 0;
  for (auto _ : state) {
    // Making the extension set and splitting the text are part of the wait for the first screen,
    // so they are timed too.
    const auto extensions = buildChatMarkdownExtensionSet();
    const auto units = splitMarkdownParseUnits(reply, markdownBodyUnitBytes);
    const std::string_view text(reply);
    double estimated = 0;
    for (const auto& unit : units) {
      estimated += estimateMarkdownUnitHeight(text.substr(unit.start, unit.end - unit.start), kWidth, options.sheet);
    }
    benchmark::DoNotOptimize(estimated);
    std::vector<std::unique_ptr<MarkdownBodyLayout>> shown;
    double filled = 0;
    // Stops at the unit that reaches the screen's height: units of 300, 350 and 400 build three,
    // 1050 in all, and the last is painted partly below the edge.
    for (std::size_t i = 0; i < units.size() && filled < kScreen; ++i) {
      auto document = renderMarkdownBody(text.substr(units[i].start, units[i].end - units[i].start), extensions, options);
      shown.push_back(std::make_unique<MarkdownBodyLayout>(document, options.sheet));
      filled += shown.back()->layout(kWidth);
    }
    cairo_t* cr = cairo_create(surface);
    double top = 0;
    for (const auto& layout : shown) {
      // Undoes the shift after each unit, since top counts from the surface's origin. Heights of
      // 300 and 350 put the first three units at 0, 300 and 650.
      cairo_save(cr);
      cairo_translate(cr, 0, top);
      layout->paint(cr, {});
      cairo_restore(cr);
      top += layout->height();
    }
    cairo_destroy(cr);
    unitsBuilt = shown.size();
  }
  cairo_surface_destroy(surface);
  countShapes(state, reply);
  state.counters["units_built"] = static_cast<double>(unitsBuilt);
}
BENCHMARK(BM_RecordedReplyFirstScreen)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
