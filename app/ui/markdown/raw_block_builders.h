#pragma once

#include "ui/markdown_body/markdown_block_views.h"

namespace vessa::ui {

// A front matter block as a folding source card titled "Front matter".
Gtk::Widget* buildFrontMatterView(const MarkdownRenderBlock& block, const MarkdownBlockViewContext& context);
// A raw HTML block as an open source card titled "HTML"; the HTML is shown,
// never rendered.
Gtk::Widget* buildHtmlBlockView(const MarkdownRenderBlock& block, const MarkdownBlockViewContext& context);

}  // namespace vessa::ui
