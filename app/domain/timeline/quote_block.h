#pragma once

// The markdown quote a user puts into a prompt from selected chat or file
// text: an optional "@path" reference, the quoted lines, an optional note.

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// Empty when there is neither quoted text nor a note.
std::string buildQuoteBlock(std::string_view selection, std::string_view note,
                            const std::optional<std::string>& sourceReference);

// "@" + the path relative to the project folder when inside it, else the
// trimmed path; none without a path.
std::optional<std::string> quoteSourceReference(const std::optional<std::string>& filePath,
                                                const std::optional<std::string>& projectFolder);

std::string appendQuoteToComposer(std::string_view composerText, std::string_view block);

}  // namespace vessa
