/*
 * Turns a text into a markdown document with links and hands the view's link events to a
 * MarkdownLinkActions helper. Presses, taps, cancels and hovers go to the helper, and its hover
 * state comes back to mark the hovered link.
 */
#include "ui/chat/file_path_text.h"

#include <memory>

#include "state/chat/file_path_text.h"
#include "state/markdown/chat_markdown_style.h"
#include "ui/markdown/markdown_link_actions.h"

namespace vessa::ui {

FilePathText::FilePathText(const std::string& text, const std::optional<MarkdownTextStyle>& style,
                           const AppTheme& theme, L10nContext l10n)
    : links_(std::make_unique<MarkdownLinkActions>(*this, std::move(l10n))) {
  const auto sheet = chatMarkdownStyle(theme, style);
  setDocument(std::make_shared<const MarkdownRenderDocument>(
                  filePathTextDocument(text, style.value_or(sheet.paragraph), theme.colorScheme)),
              sheet);
  links_->pathMenuNeedsScope = true;
  // The casts drop the fraction: a tap at 12.8, 7.3 becomes the point 12, 7.
  auto at = [](const MarkdownLinkTap& tap) { return Gdk::Point(static_cast<int>(tap.x), static_cast<int>(tap.y)); };
  onLinkPress = [this, at](const MarkdownLinkTap& press) { links_->pressed(press, at(press)); };
  onLinkTap = [this, at](const MarkdownLinkTap& tap) { links_->released(tap, at(tap)); };
  onLinkPressCancel = [this] { links_->cancelPress(); };
  onLinkHover = [this](const std::optional<MarkdownLinkHit>& hit) {
    links_->hovered(hit, MarkdownLinkActions::currentPointerIn(*this));
  };
  links_->hoverState().onHoveredChanged = [this] { setHoveredLink(links_->hover().hoveredLink()); };
}

// Runs in the destructor body, while the base view the helper was built on is still whole.
FilePathText::~FilePathText() { links_->dispose(); }

}  // namespace vessa::ui
