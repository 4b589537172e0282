#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>

#include "domain/markdown/markdown_anchor_scope.h"
#include "l10n/l10n_context.h"
#include "state/markdown/chat_markdown_style.h"
#include "state/markdown/markdown_render_document.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// What a block view is built with: the body's theme, catalogue and sheet.
struct MarkdownBlockViewContext {
  AppTheme theme;
  L10nContext l10n;
  // The sheet the body was built with (its density and body style).
  MarkdownStyleSheet sheet;
  MarkdownDensity density = MarkdownDensity::chat;
  std::optional<MarkdownTextStyle> bodyStyle;
  std::shared_ptr<MarkdownAnchorScope> anchors;
};

// A view that takes a block's place in a body (the body paints the text
// around it); none leaves the block painted by the body as its source. A
// builder that makes a view may take the block's text: the body drops it.
// Views find scopes (openers, copy feedback) by walking up from themselves
// when the user acts.
using MarkdownBlockViewBuilder =
    std::function<Gtk::Widget*(MarkdownRenderBlock& block, const MarkdownBlockViewContext& context)>;

struct MarkdownBlockViewBuilders {
  MarkdownBlockViewBuilder codeBlock;
  MarkdownBlockViewBuilder mathBlock;
  MarkdownBlockViewBuilder frontMatter;
  MarkdownBlockViewBuilder htmlBlock;

  const MarkdownBlockViewBuilder* forRole(MarkdownBlockRole role) const {
    switch (role) {
      case MarkdownBlockRole::codeBlock:
        return codeBlock ? &codeBlock : nullptr;
      case MarkdownBlockRole::mathBlock:
        return mathBlock ? &mathBlock : nullptr;
      case MarkdownBlockRole::frontMatter:
        return frontMatter ? &frontMatter : nullptr;
      case MarkdownBlockRole::htmlBlock:
        return htmlBlock ? &htmlBlock : nullptr;
      default:
        return nullptr;
    }
  }
};

}  // namespace vessa::ui
