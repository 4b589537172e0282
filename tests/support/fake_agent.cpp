#include "support/fake_agent.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "test_paths.h"

namespace vessa::test {

std::filesystem::path fakeAgentBinary() { return VESSA_FAKE_AGENT_BINARY; }

std::vector<std::string> fakeAgentTranscript(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> fakeAgentPrompts(const std::filesystem::path& file) {
  std::vector<std::string> prompts;
  for (const auto& line : fakeAgentTranscript(file)) {
    auto entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_object() && entry.value("type", "") == "prompt") prompts.push_back(entry.value("text", ""));
  }
  return prompts;
}

}  // namespace vessa::test
