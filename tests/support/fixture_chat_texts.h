#pragma once

// Every prompt and reply of the recorded transcripts beside the checkout,
// as the chat shows them: the markdown the renderer must lay out.

#include <string>
#include <vector>

#include "domain/chat/chat_models.h"

namespace vessa::test {

struct FixtureChatText {
  // The fixture file, for failure messages.
  std::string source;
  bool fromUser = false;
  std::string text;
};

struct FixtureChatBlocks {
  std::string source;
  ChatBlockList blocks;
};

// Parsed with each agent's own parser; empty when the fixtures are missing.
std::vector<FixtureChatText> fixtureChatTexts(const std::string& fixturesDir);
std::vector<FixtureChatBlocks> fixtureChatBlocks(const std::string& fixturesDir);

}  // namespace vessa::test
