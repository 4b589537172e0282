/*
 * Renders the tree in one loop over an explicit stack of node pointers, so deep nesting uses heap
 * memory and not call depth. Text and attribute values both pass through appendQuoted, whose
 * escaping of line breaks stops either from splitting a node's line.
 */
#include "domain/markdown/markdown_tree_dump.h"

#include <cstdio>

namespace vessa {

namespace {

void appendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        // The cast keeps bytes from 0x80 up, negative where char is signed, out of this branch, so
        // UTF-8 text passes unchanged; byte 7 becomes \x07.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

std::string dumpMarkdownTree(const std::vector<MarkdownNode>& nodes) {
  std::string out;
  struct Pending {
    const MarkdownNode* node;
    std::size_t depth;
  };
  std::vector<Pending> pending;
  // Siblings are pushed last to first so that the stack pops them in document order.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) pending.push_back({&*it, 0});
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    out.append(depth * 2, ' ');
    if (!node->isElement()) {
      appendQuoted(out, node->text);
      out += '\n';
      continue;
    }
    out += '<';
    out += node->tag;
    for (const auto& [name, value] : node->attributes) {
      out += ' ';
      out += name;
      out += '=';
      appendQuoted(out, value);
    }
    out += '>';
    if (node->linkOrdinal) out += " #" + std::to_string(*node->linkOrdinal);
    out += '\n';
    // Such a link prints its linkContent alone; its children do not appear.
    const auto& below = node->isVessaLink() ? node->linkContent : node->children;
    for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back({&*it, depth + 1});
  }
  return out;
}

}  // namespace vessa
