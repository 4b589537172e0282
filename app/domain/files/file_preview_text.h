#pragma once

// The text of a previewed file: decoded from its bytes, and converted where
// the raw form reads badly (minified JSON, JSON lines, RTF, notebooks).

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// UTF-16 by its byte-order mark, or by the zero high bytes of ASCII text
// written without one; else UTF-8 with malformed sequences replaced.
std::string decodePreviewText(std::string_view bytes);

// Every `lowerName` below is the file name in lower case.

// JSON by name pretty printed with a two-space indent, JSON lines record by
// record; the text unchanged when it does not parse or is no JSON.
std::string formatJsonPreview(std::string_view lowerName, std::string text);

// The plain text of an RTF document; none when it is no RTF or holds no text.
std::optional<std::string> rtfTextPreview(std::string_view lowerName, std::string_view text);

// A notebook as markdown: its text cells as they are, its code cells fenced
// in the kernel's language with their outputs; none when it does not parse.
std::optional<std::string> notebookMarkdownPreview(std::string_view lowerName, std::string_view text);

}  // namespace vessa
