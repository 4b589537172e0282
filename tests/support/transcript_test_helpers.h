#pragma once

// What the recorded-transcript tests share: an independent JSON reading of
// the lines (not the parser's), block lookup by id, and block list checks.

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "domain/chat/chat_models.h"
#include "support/transcript_fixtures.h"

namespace vessa::transcript_fixtures {

struct JsonLine {
  std::size_t offset;
  std::string_view text;
  std::optional<Json> json;  // Only for lines that hold a JSON object.
};

inline std::vector<JsonLine> readJsonLines(std::string_view text) {
  std::vector<JsonLine> lines;
  for (const TextLine& split : splitLines(text)) {
    JsonLine line{split.offset, split.text, std::nullopt};
    try {
      Json value = parseJson(line.text);
      if (value.is_object()) line.json = std::move(value);
    } catch (const AppError&) {
      // Not JSON: the parsers skip it too.
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

inline const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() ? &*found : nullptr;
}

// The member when it is a string, else "".
inline std::string stringMember(const Json& object, const char* key) {
  const Json* found = member(object, key);
  return found != nullptr && found->is_string() ? found->get<std::string>() : std::string();
}

inline const ChatBlock* findBlock(const ChatSessionData& data, std::string_view id) {
  for (const auto& block : *data.blocks) {
    if (block->id == id) return block.get();
  }
  return nullptr;
}

template <class T>
const T* findBlockAs(const ChatSessionData& data, std::string_view id) {
  const ChatBlock* block = findBlock(data, id);
  return block == nullptr ? nullptr : block->as<T>();
}

inline void expectSameBlocks(const ChatBlocks& actual, const ChatBlocks& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_TRUE(*actual[i] == *expected[i]) << "block " << i << " (" << expected[i]->id << ") differs";
  }
}

// A fixture file name as a test name: without ".jsonl", other characters
// than letters and digits as "_".
inline std::string fixtureTestName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(0, info.param.size() - std::string_view(".jsonl").size());
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace vessa::transcript_fixtures
