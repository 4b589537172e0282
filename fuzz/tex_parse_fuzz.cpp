// Throws arbitrary text at the TeX parser, which reads every formula agents
// write. Any crash, sanitizer report or broken invariant below aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "state/markdown_math/tex_parser.h"

namespace {

using namespace vessa;

void require(bool condition, const char* what, std::string_view input) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

// How deep the tree nests, walked without recursion.
int treeDepth(const TexNode& root) {
  int deepest = 0;
  std::vector<std::pair<const TexNode*, int>> pending{{&root, 1}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    for (const TexNode& child : node->children) pending.push_back({&child, depth + 1});
    for (const TexNode& child : node->superscript) pending.push_back({&child, depth + 1});
    for (const TexNode& child : node->subscript) pending.push_back({&child, depth + 1});
    for (const auto& row : node->rows) {
      for (const TexNode& cell : row) pending.push_back({&cell, depth + 1});
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const TexParseResult result = parseTex(input);
  if (input.size() > texMaxLength) require(!result.formula, "input past the length bound parsed", input);
  if (!result.formula) {
    require(!result.error.message.empty(), "an error without a message", input);
    require(result.error.offset <= std::max(input.size(), texMaxLength), "an error past the input", input);
    return 0;
  }
  // A list, its nodes and their scripts add at most a few levels per bound level.
  require(treeDepth(*result.formula) <= 4 * texMaxDepth, "a tree past the nesting bound", input);
  return 0;
}
