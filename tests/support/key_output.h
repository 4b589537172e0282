#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vessa::test {

// One output of a keyboard view as its host receives it: text to insert, or
// a named key with its modifier names.
struct KeyOutput {
  std::string value;
  std::vector<std::string> modifiers;
  bool text = false;
  bool operator==(const KeyOutput&) const = default;
};

inline KeyOutput textOutput(std::string value) { return {std::move(value), {}, true}; }
inline KeyOutput keyOutput(std::string value, std::vector<std::string> modifiers = {}) {
  return {std::move(value), std::move(modifiers)};
}

inline void PrintTo(const KeyOutput& output, std::ostream* out) {
  *out << (output.text ? "text " : "key ") << output.value << " " << ::testing::PrintToString(output.modifiers);
}

}  // namespace vessa::test
