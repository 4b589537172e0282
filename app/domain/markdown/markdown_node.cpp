/*
 * Builds the nodes of the parsed tree, reads and edits their attributes, and takes subtrees apart.
 * Both walks, for text and for destruction, keep a vector of pending nodes, so depth uses heap
 * rather than call stack.
 */
#include "domain/markdown/markdown_node.h"

namespace vessa {

MarkdownNode MarkdownNode::element(std::string tag, std::vector<std::pair<std::string, std::string>> attributes,
                                   std::vector<MarkdownNode> children) {
  MarkdownNode node;
  node.kind = Kind::element;
  node.tag = std::move(tag);
  node.attributes = std::move(attributes);
  node.children = std::move(children);
  return node;
}

MarkdownNode MarkdownNode::textNode(std::string text) {
  MarkdownNode node;
  node.text = std::move(text);
  return node;
}

// A linear search in stored order; the pointer aims into this node's own list, so adding an
// attribute or moving the node may invalidate it.
const std::string* MarkdownNode::attribute(std::string_view name) const {
  for (const auto& [key, value] : attributes) {
    if (key == name) return &value;
  }
  return nullptr;
}

void MarkdownNode::setAttribute(std::string name, std::string value) {
  for (auto& [key, existing] : attributes) {
    if (key == name) {
      existing = std::move(value);
      return;
    }
  }
  attributes.emplace_back(std::move(name), std::move(value));
}

std::string MarkdownNode::textContent() const {
  std::string out;
  std::vector<const MarkdownNode*> pending{this};
  while (!pending.empty()) {
    const MarkdownNode* node = pending.back();
    pending.pop_back();
    if (node->kind == Kind::text) {
      out += node->text;
      continue;
    }
    const auto& below = node->isVessaLink() ? node->linkContent : node->children;
    // Pushed last to first because the stack pops from its end: for children a, b it holds b, a
    // and reads a first.
    for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(&*it);
  }
  return out;
}

MarkdownNode::~MarkdownNode() {
  // This return also ends the recursion: nodes emptied by the loop below stop here.
  if (children.empty() && linkContent.empty()) return;
  // Flattens the subtree so that no destructor below recurses.
  std::vector<MarkdownNode> pending;
  auto take = [&pending](std::vector<MarkdownNode>& nodes) {
    for (auto& node : nodes) pending.push_back(std::move(node));
    nodes.clear();
  };
  take(children);
  take(linkContent);
  while (!pending.empty()) {
    MarkdownNode node = std::move(pending.back());
    pending.pop_back();
    take(node.children);
    take(node.linkContent);
  }
}

}  // namespace vessa
