#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// A composer text taken apart: the pasted attachment paths it holds, in order
// of first appearance, and what the user wrote around them.
struct SplitComposerText {
  std::vector<std::string> paths;
  std::string text;

  bool operator==(const SplitComposerText&) const = default;
};

// The prompt as sent: the text, then the paths (trimmed, blank ones dropped,
// each once) after one space unless the text already ends in white space; the
// paths alone for a blank text, the text unchanged without paths.
std::string composeOutgoingText(std::string_view text, const std::vector<std::string>& paths);

// The inverse of composeOutgoingText for restored text: the pasted image and
// file paths found, each removed once with one neighbouring space or tab, and
// the rest without trailing white space. A text without such paths comes back
// exactly as given.
SplitComposerText splitComposerText(std::string_view text);

}  // namespace vessa
