/*
 * Reads back what the fake agent left on disk, its JSON-line transcript and its key log, opening
 * the file afresh on each call, so a test can ask again while the agent runs.
 */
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

namespace {

// The `field` of every line of the transcript whose type is `type`.
std::vector<std::string> fieldsOfType(const std::filesystem::path& file, const std::string& type,
                                      const std::string& field) {
  std::vector<std::string> values;
  for (const auto& line : fakeAgentTranscript(file)) {
    // Parsing with exceptions off turns a malformed line into a discarded value, which is no
    // object and so is passed over.
    auto entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_object() && entry.value("type", "") == type) values.push_back(entry.value(field, ""));
  }
  return values;
}

}  // namespace

std::vector<std::string> fakeAgentPrompts(const std::filesystem::path& file) {
  return fieldsOfType(file, "prompt", "text");
}

// Each line is a decimal time and a hex byte: "1000.250 1b" gives atMs 1000.25 and byte 27, an
// Esc.
std::vector<FakeAgentKey> fakeAgentKeyLog(const std::filesystem::path& log) {
  std::vector<FakeAgentKey> keys;
  std::ifstream in(log);
  double atMs = 0;
  std::string hex;
  while (in >> atMs >> hex) keys.push_back({atMs, static_cast<unsigned char>(std::stoul(hex, nullptr, 16))});
  return keys;
}

std::vector<std::string> fakeAgentMenuKeys(const std::filesystem::path& file) {
  return fieldsOfType(file, "menu_key", "key");
}

}  // namespace vessa::test
