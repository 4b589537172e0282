/*
 * Times the work behind a table card's first paint: cell content, column metrics, grid
 * construction, row layout and painting. Theme, text styles, the line width function and the cairo
 * surface are made once, outside the timed loop, while each iteration rebuilds its cells, metrics
 * and grid, so nothing laid out carries over to the next one.
 */
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>
#include <vector>

#include "state/markdown_tables/chat_table_grid_layout.h"
#include "state/markdown_tables/chat_table_metrics.h"

namespace vessa {
namespace {

// The first screen of a table card with every row shown: column widths from
// the first 20 rows, then the rows of 800 pixels laid out and painted. The
// row count should barely matter; 20 rows is the anchor.
void BM_ChatTableFirstScreen(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const AppTheme theme = AppTheme::light(defaultThemeSeed);
  MarkdownInlineOptions body;
  body.baseStyle = chatTableBodyTextStyle(theme);
  body.colorScheme = theme.colorScheme;
  MarkdownInlineOptions header = body;
  header.baseStyle = chatTableHeaderTextStyle(theme);
  // Each cell mixes plain text, a code span and bold text, so its content takes several inline
  // styles: row 3, column 1 gives "row 3 `value 1` with **some** words".
  auto cell = [](int row, int column) {
    return "row " + std::to_string(row) + " `value " + std::to_string(column) + "` with **some** words";
  };
  const auto lineWidth = pangoChatTableLineWidth();
  ChatTableGridStyle style;
  style.headerStyle = header.baseStyle;
  style.bodyStyle = body.baseStyle;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 720, 800);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    std::vector<MarkdownInlineSpans> headers;
    for (int c = 0; c < 4; ++c) headers.push_back(chatTableCellContent("Column " + std::to_string(c), header));
    std::vector<std::vector<MarkdownInlineSpans>> measured;
    // The cap keeps the sample equal for both registered sizes: 20 and 10000 rows each measure 20
    // x 4 = 80 body cells.
    for (int r = 0; r < std::min(rows, 20); ++r) {
      auto& row = measured.emplace_back();
      for (int c = 0; c < 4; ++c) row.push_back(chatTableCellContent(cell(r, c), body));
    }
    auto metrics = chatTableLayoutMetrics(headers, measured, std::nullopt, header.baseStyle, body.baseStyle, lineWidth);
    std::vector<MarkdownRichText> headerTexts;
    for (auto& spans : headers) headerTexts.push_back(spans.span);
    // The grid gets the full row count but no row content, only a callback that builds the four
    // cells of one row by index. The callback holds `cell` and `body` by reference, so both have
    // to outlive the grid. The four empty optionals leave every column without an explicit
    // alignment.
    ChatTableGridLayout grid(std::move(metrics), std::vector<std::optional<ChatTableAlign>>(4), std::move(headerTexts),
                             rows,
                             [&](int row) {
                               ChatTableGridLayout::Row laid;
                               for (int c = 0; c < 4; ++c) laid.cells.push_back(chatTableCellContent(cell(row, c), body).span);
                               return laid;
                             },
                             style);
    grid.layoutRows(0, 800);
    grid.paint(cr, 0, 800);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_ChatTableFirstScreen)->Arg(20)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
