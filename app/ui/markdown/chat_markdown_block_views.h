#pragma once

#include "ui/markdown_body/markdown_block_views.h"

namespace vessa::ui {

// The views the app's markdown gives blocks of their own: code, display
// math, front matter and raw HTML.
MarkdownBlockViewBuilders chatMarkdownBlockViews();

}  // namespace vessa::ui
