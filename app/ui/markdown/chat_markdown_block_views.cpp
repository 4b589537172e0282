#include "ui/markdown/chat_markdown_block_views.h"

namespace vessa::ui {

MarkdownBlockViewBuilders chatMarkdownBlockViews() {
  MarkdownBlockViewBuilders builders;
  return builders;
}

}  // namespace vessa::ui
