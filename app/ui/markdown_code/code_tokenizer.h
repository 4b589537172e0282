#pragma once

#include <optional>
#include <string_view>

#include "state/markdown_code/code_highlight.h"

namespace vessa::ui {

// Tokenises code with the tokeniser's language file of that name, in an
// offscreen buffer highlighted at once; none for an unknown language or
// text that is not UTF-8. Main loop only.
std::optional<CodeTokens> tokenizeCode(std::string_view engineLanguage, std::string_view code);

// The application's one highlighter and its token cache, made at first use.
CodeTokenCache& codeHighlighter();

}  // namespace vessa::ui
