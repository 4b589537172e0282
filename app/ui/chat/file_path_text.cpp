#include "ui/chat/file_path_text.h"

#include <memory>

#include "state/chat/file_path_text.h"
#include "state/markdown/chat_markdown_style.h"

namespace vessa::ui {

FilePathText::FilePathText(const std::string& text, const std::optional<MarkdownTextStyle>& style,
                           const AppTheme& theme) {
  const auto sheet = chatMarkdownStyle(theme, style);
  setDocument(std::make_shared<const MarkdownRenderDocument>(
                  filePathTextDocument(text, style.value_or(sheet.paragraph), theme.colorScheme)),
              sheet);
}

}  // namespace vessa::ui
