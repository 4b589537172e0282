#pragma once

// The anchor of the markdown benchmarks: cmark-gfm by itself parsing a text
// with the extensions the app's parser turns on.

#include <benchmark/benchmark.h>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <string_view>

namespace vessa::markdown_bench {

inline void parseWithCmarkGfmAlone(std::string_view text) {
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE);
  for (const char* name : {"table", "autolink", "tasklist", "strikethrough"}) {
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
  }
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* document = cmark_parser_finish(parser);
  benchmark::DoNotOptimize(document);
  cmark_node_free(document);
  cmark_parser_free(parser);
}

}  // namespace vessa::markdown_bench
