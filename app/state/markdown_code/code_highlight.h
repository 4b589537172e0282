#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "state/markdown/markdown_render_document.h"
#include "state/markdown/markdown_text_style.h"
#include "theme/color_scheme.h"

namespace vessa {

// One stretch of code in one scope ("keyword", "title function_", ...).
// Offsets are UTF-8 byte offsets into the code; tokens are sorted and do
// not overlap.
struct CodeToken {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string scope;
  bool operator==(const CodeToken&) const = default;
};

struct CodeTokens {
  std::vector<CodeToken> tokens;
  bool operator==(const CodeTokens&) const = default;
};

// The tokeniser's own name of a language highlighted under `name` (one of
// the 26 registered names or 7 aliases); none for any other name.
std::optional<std::string_view> highlightEngineLanguage(std::string_view name);

// The scope a tokeniser style id ("def:keyword", "xml:element-name") stands
// for; none for styles that stay plain.
std::optional<std::string_view> codeScopeForStyle(std::string_view styleId);
// Every style id the table above knows, for the tokeniser's style map.
const std::vector<std::string_view>& mappedCodeStyleIds();

// The language a fence's info string names, lower-cased, as written (an
// alias stays an alias); none when the highlighter knows no such name.
std::optional<std::string> resolveHighlightLanguage(std::optional<std::string_view> info);

// Small enough to highlight on the main loop: at most 30720 UTF-16 units
// in all and on every line, and at most 400 lines.
bool canHighlightCode(std::string_view code);

// Scope names to the style they add over a block's base style.
using CodeHighlightTheme = std::map<std::string, MarkdownTextStyle, std::less<>>;
CodeHighlightTheme codeHighlightTheme(const ColorScheme& scheme);

// Turns code of one language into tokens; none when it fails.
using CodeTokenizer =
    std::function<std::optional<CodeTokens>(std::string_view engineLanguage, std::string_view code)>;

// The application's token trees, least recently used first, at most 64.
// Main loop only.
class CodeTokenCache {
 public:
  static constexpr std::size_t capacity = 64;
  explicit CodeTokenCache(CodeTokenizer tokenizer);

  // From the cache, else newly tokenised and kept (a failure is not kept).
  std::shared_ptr<const CodeTokens> tokenTree(std::string_view language, std::string_view code);
  std::size_t size() const { return order_.size(); }

 private:
  CodeTokenizer tokenizer_;
  std::list<std::string> order_;
  std::unordered_map<std::string, std::pair<std::list<std::string>::iterator, std::shared_ptr<const CodeTokens>>>
      entries_;
};

// The code as one span in `base`, its tokens styled by the scheme's theme;
// none when the caller should draw it plain (no language, empty or too
// big code, a tokeniser failure).
std::optional<MarkdownRichText> highlightCodeSpan(std::string_view code, const MarkdownTextStyle& base,
                                                  const ColorScheme& scheme, std::optional<std::string_view> info,
                                                  CodeTokenCache& cache);

}  // namespace vessa
