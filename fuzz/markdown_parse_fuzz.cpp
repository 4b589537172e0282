// Throws arbitrary text at the markdown parser, its conversion to the
// element tree and the task checkbox scan, with the search and web-link
// syntaxes a chat view adds. Any crash, sanitizer report or broken invariant
// below aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/utf8.h"
#include "domain/markdown/markdown_parser.h"
#include "domain/markdown/markdown_tree_dump.h"
#include "domain/markdown/task_checkbox_scan.h"

namespace {

using namespace vessa;

void require(bool condition, const char* what, std::string_view input) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

// Looks for the control bytes 1 to 4. Bytes of multi-byte UTF-8 characters don't match, whether
// char is signed or not.
bool holdsParserMarks(std::string_view text) {
  for (const char c : text) {
    if (c >= '\x01' && c <= '\x04') return true;
  }
  return false;
}

// Walks the tree with its own stack instead of recursion, so deeply nested markdown can't exhaust
// the call stack in the checker. The stored pointers stay valid because the nodes are not changed
// during the walk.
void checkTree(const std::vector<MarkdownNode>& nodes, std::string_view input) {
  std::vector<const MarkdownNode*> pending;
  for (const auto& node : nodes) pending.push_back(&node);
  std::vector<int> ordinals;
  while (!pending.empty()) {
    const MarkdownNode* node = pending.back();
    pending.pop_back();
    if (!node->isElement()) {
      // Lenient decoding must leave the text unchanged; a difference means malformed bytes got
      // through the parser.
      require(decodeUtf8Lenient(node->text) == node->text, "texts are UTF-8", input);
      require(!holdsParserMarks(node->text), "no parser mark reaches a text", input);
      continue;
    }
    for (const auto& [name, value] : node->attributes) {
      require(decodeUtf8Lenient(value) == value, "attributes are UTF-8", input);
      require(!holdsParserMarks(value), "no parser mark reaches an attribute", input);
    }
    // A numbered link must leave children empty; what it wraps is in linkContent, which is walked
    // below so that the nodes inside it are checked as well.
    if (node->tag == "vessa_link") {
      require(node->children.empty() && node->linkOrdinal.has_value(), "a numbered link keeps its content apart",
              input);
      // The stack visits nodes out of document order, so the ordinals are only gathered here and
      // later tested for uniqueness, not for sequence.
      ordinals.push_back(*node->linkOrdinal);
    }
    for (const auto& child : node->children) pending.push_back(&child);
    for (const auto& child : node->linkContent) pending.push_back(&child);
  }
  // Each bracket close takes its own ordinal.
  std::vector<bool> seen;
  // Ordinals 2 and 0 grow the table to three entries and pass, though 1 is absent: gaps are
  // allowed. A second 2 would find its entry already set and fail.
  for (const int ordinal : ordinals) {
    // Must precede the casts, which would turn a negative ordinal into a huge index.
    require(ordinal >= 0, "ordinals count from 0", input);
    if (static_cast<std::size_t>(ordinal) >= seen.size()) seen.resize(static_cast<std::size_t>(ordinal) + 1);
    require(!seen[static_cast<std::size_t>(ordinal)], "ordinals are unique", input);
    seen[static_cast<std::size_t>(ordinal)] = true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const SearchHighlightSyntax search("a.");
  const WebLinkAutolinkSyntax web;
  // The list holds plain pointers, so both syntax objects have to outlive every parse that uses
  // it.
  const std::vector<const MarkdownInlineSyntax*> extras = {&web, &search};
  for (const bool documentMode : {false, true}) {
    const auto set = buildChatMarkdownExtensionSet(nullptr, documentMode);
    const auto nodes = parseMarkdown(input, set, extras);
    checkTree(nodes, input);
    // The same extension set and syntax objects serve both parses, so state left behind in them by
    // the first would show as a different dump.
    require(dumpMarkdownTree(parseMarkdown(input, set, extras)) == dumpMarkdownTree(nodes),
            "a second parse gives the same tree", input);
  }
  const auto scan = scanRenderedTaskCheckboxes(input);
  // Equal sizes, numbers in range and no repeats together prove a permutation. For three boxes the
  // order 1, 0, 2 passes, while 0, 0, 2 stops at the second 0.
  require(scan->ticked.size() == scan->renderOrder.size(), "every checkbox is built once", input);
  std::vector<bool> built(scan->renderOrder.size(), false);
  for (const int number : scan->renderOrder) {
    // The range tests come first in the condition, so built is not indexed with a number outside
    // it.
    require(number >= 0 && static_cast<std::size_t>(number) < built.size() && !built[static_cast<std::size_t>(number)],
            "the render order is a permutation", input);
    built[static_cast<std::size_t>(number)] = true;
  }
  return 0;
}
