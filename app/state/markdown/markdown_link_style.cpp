/*
 * Decides where link text leads and how it is drawn. Code spans gain an href under a private
 * prefix, and `vessaFilePathHref` later takes that prefix off again, so both sides have to share
 * the same constants.
 */
#include "state/markdown/markdown_link_style.h"

#include "core/text/text_trim.h"
#include "domain/chat_links/file_path_link.h"
#include "domain/chat_links/web_link.h"
#include "state/kit/kit_paint.h"
#include "state/markdown/chat_markdown_style.h"

namespace vessa {

namespace {

constexpr std::string_view pathPrefix = "vessapath:";
constexpr std::string_view taskPrefix = "vessatask:";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// The scan stops at the first character a scheme cannot hold, so "docs/a.md:3" has none: the slash
// comes before the colon.
std::optional<std::string_view> uriSchemeOf(std::string_view href) {
  if (href.empty() || !isAsciiLetter(href.front())) return std::nullopt;
  for (std::size_t i = 1; i < href.size(); ++i) {
    const char c = href[i];
    if (c == ':') return href.substr(0, i);
    if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

Argb linkUnderlineColor(Argb linkColor) { return withOpacity(linkColor, 0.4); }

MarkdownTextStyle vessaLinkStyle(const MarkdownTextStyle& style, const ColorScheme& scheme, bool hovered) {
  MarkdownTextStyle link = style;
  link.color = scheme.primary;
  if (hovered) {
    link.decoration = MarkdownTextDecoration::underline;
    link.decorationColor = linkUnderlineColor(scheme.primary);
  } else {
    // An explicit none, unlike an unset field, makes `insertMarkdownStyle` write attributes that
    // switch decorations off.
    link.decoration = MarkdownTextDecoration::none;
    link.decorationColor.reset();
  }
  return link;
}

MarkdownTextStyle markdownMathFallbackStyle(const std::optional<MarkdownTextStyle>& style) {
  return style.value_or(MarkdownTextStyle{}).merge(markdownCodeFont());
}

std::optional<std::string> vessaCodeSpanLinkHref(std::string_view codeText) {
  if (auto web = matchWholeWebUrl(codeText)) return web->href;
  if (matchWholeFilePath(codeText)) return std::string(pathPrefix) + std::string(trimWhiteSpace(codeText));
  if (auto task = matchWholeCodexTask(codeText)) return std::string(taskPrefix) + *task;
  return std::nullopt;
}

std::optional<std::string> vessaFilePathHref(std::string_view href) {
  if (href.empty()) return std::nullopt;
  // Has to come before the scheme check, which would take "vessapath" for a scheme and refuse the
  // path.
  if (href.starts_with(pathPrefix)) return std::string(href.substr(pathPrefix.size()));
  if (href.starts_with(taskPrefix) || href.starts_with('#')) return std::nullopt;
  // "notes.md:12" is refused here as having a scheme, while "src/notes.md:12" passes whole, line
  // number included.
  if (uriSchemeOf(href)) return std::nullopt;
  return std::string(href);
}

}  // namespace vessa
