#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <memory>

#include "l10n/l10n_context.h"
#include "state/markdown/chat_markdown_style.h"
#include "state/markdown/markdown_inline_spans.h"
#include "state/markdown_images/web_image_loads.h"
#include "theme/app_theme.h"

namespace vessa::ui {

struct MarkdownImageFactoryInputs {
  // The body's first image in the whole text, and how many it holds.
  int imageBase = 0;
  int imageCount = 0;
  std::function<void(int imageIndex, double ratio)> onImageRatio;
  // Without them web images are not shown.
  std::shared_ptr<WebImageLoads> webImages;
};

// Sets the image factories of one body's inline options: images in the
// line, their ratio menu and the openers of the nearest FilePathLinkScope.
// `anchor` answers the body's widget (or none while it is not there); it is
// asked only when the user acts, so the scope is looked up then.
void installMarkdownImageFactory(MarkdownInlineOptions& options, std::function<Gtk::Widget*()> anchor,
                                 MarkdownImageFactoryInputs inputs, const MarkdownStyleSheet& sheet,
                                 const AppTheme& theme, const L10nContext& l10n);

}  // namespace vessa::ui
