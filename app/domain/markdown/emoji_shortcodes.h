#pragma once

// Emoji shortcodes in chat text: ":name:" with a name GitHub knows stands
// for its emoji; other names stay as written.

#include <optional>
#include <string_view>

#include "domain/markdown/markdown_inline_syntax.h"

namespace vessa {

// The emoji a shortcode name stands for, as UTF-8; none for an unknown name.
std::optional<std::string_view> emojiForShortcode(std::string_view name);

// ":name:" (lower-case letters, digits, "_", "+" and "-") as the text of its
// emoji. A colon that opens no known name stays, and the next colon may
// open one.
class EmojiShortcodeSyntax final : public MarkdownInlineSyntax {
 public:
  std::vector<MarkdownInlineMatch> findAll(std::string_view text) const override;
};

}  // namespace vessa
