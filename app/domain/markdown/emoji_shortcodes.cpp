/*
 * Finds colon-delimited names in a text run, looks each up in a sorted table by binary search, and
 * reports the known ones as matches whose node is the emoji text.
 */
#include "domain/markdown/emoji_shortcodes.h"

#include <algorithm>
#include <iterator>

namespace vessa {
namespace {

struct Shortcode {
  std::string_view name;
  std::string_view emoji;
};

// Sorted by name, byte by byte.
constexpr Shortcode kShortcodes[] = {
#include "domain/markdown/emoji_shortcodes.inc"
};

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
}

}  // namespace

std::optional<std::string_view> emojiForShortcode(std::string_view name) {
  // The search gives the first name not less than the wanted one, which may be a different name,
  // hence the equality test. An entry out of order in the table could become unfindable.
  const auto found = std::lower_bound(std::begin(kShortcodes), std::end(kShortcodes), name,
                                      [](const Shortcode& entry, std::string_view wanted) { return entry.name < wanted; });
  if (found == std::end(kShortcodes) || found->name != name) return std::nullopt;
  return found->emoji;
}

std::vector<MarkdownInlineMatch> EmojiShortcodeSyntax::findAll(std::string_view text) const {
  std::vector<MarkdownInlineMatch> matches;
  for (std::size_t open = text.find(':'); open != std::string_view::npos; open = text.find(':', open + 1)) {
    std::size_t close = open + 1;
    while (close < text.size() && isNameByte(text[close])) ++close;
    // Rejects "::", a name cut off by the end of the text, and a name ended by another character.
    // The search then resumes just after the opening colon, so the colon that closed a failed name
    // can open the next.
    if (close == open + 1 || close >= text.size() || text[close] != ':') continue;
    const auto emoji = emojiForShortcode(text.substr(open + 1, close - open - 1));
    if (!emoji) continue;
    // The length takes in both colons: ":tada:" at 0 has close 5 and length 6.
    matches.push_back({open, close - open + 1, MarkdownNode::textNode(std::string(*emoji))});
    // Resuming after the closing colon keeps matches from overlapping.
    open = close;
  }
  return matches;
}

}  // namespace vessa
