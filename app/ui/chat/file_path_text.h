#pragma once

#include <functional>
#include <optional>
#include <string>

#include "state/markdown/markdown_text_style.h"
#include "theme/app_theme.h"
#include "ui/markdown/markdown_body_view.h"

namespace vessa::ui {

// A text (a command's output, a monospaced section) with its file paths and
// task ids as links. What a tap, hover or menu does is the caller's, through
// the body's link callbacks.
class FilePathText : public MarkdownBodyView {
 public:
  FilePathText(const std::string& text, const std::optional<MarkdownTextStyle>& style, const AppTheme& theme);
};

}  // namespace vessa::ui
