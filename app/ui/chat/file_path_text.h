#pragma once

#include <memory>
#include <optional>
#include <string>

#include "l10n/l10n_context.h"
#include "state/markdown/markdown_text_style.h"
#include "theme/app_theme.h"
#include "ui/markdown_body/markdown_body_view.h"

namespace vessa::ui {

class MarkdownLinkActions;

// A text (a command's output, a monospaced section) with its file paths and
// task ids as links that open through the nearest FilePathLinkScope: a tap
// opens, a right click, a held touch or a pointer resting 550 ms on a path
// offers its path menu. Without a scope the links do nothing.
class FilePathText : public MarkdownBodyView {
 public:
  FilePathText(const std::string& text, const std::optional<MarkdownTextStyle>& style, const AppTheme& theme,
               L10nContext l10n = {});
  ~FilePathText() override;

  const MarkdownLinkActions& linkActions() const { return *links_; }

 private:
  std::unique_ptr<MarkdownLinkActions> links_;
};

}  // namespace vessa::ui
