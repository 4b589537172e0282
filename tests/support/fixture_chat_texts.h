#pragma once

// Every prompt and reply of the recorded transcripts beside the checkout,
// as the chat shows them: the markdown the renderer must lay out.

#include <string>
#include <vector>

namespace vessa::test {

struct FixtureChatText {
  // The fixture file, for failure messages.
  std::string source;
  bool fromUser = false;
  std::string text;
};

// Parsed with each agent's own parser; empty when the fixtures are missing.
std::vector<FixtureChatText> fixtureChatTexts(const std::string& fixturesDir);

}  // namespace vessa::test
