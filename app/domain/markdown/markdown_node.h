#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vessa {

// One node of a parsed markdown text: an element (tag, attributes in their
// order, children) or a text node. Transcripts can nest quotes thousands
// deep, so destruction and every walk here are iterative; nodes move but do
// not copy.
struct MarkdownNode {
  enum class Kind { element, text };

  Kind kind = Kind::text;
  // Elements only.
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<MarkdownNode> children;
  // Text nodes only.
  std::string text;
  // A numbered link (`vessa_link`) keeps its own children empty: what stood
  // between its brackets is its link content, and its ordinal counts the
  // bracket closes of its parse from 0.
  std::vector<MarkdownNode> linkContent;
  std::optional<int> linkOrdinal;

  static MarkdownNode element(std::string tag, std::vector<std::pair<std::string, std::string>> attributes = {},
                              std::vector<MarkdownNode> children = {});
  static MarkdownNode textNode(std::string text);

  bool isElement() const { return kind == Kind::element; }
  bool isVessaLink() const { return kind == Kind::element && tag == "vessa_link" && linkOrdinal.has_value(); }
  // None when the element has no such attribute.
  const std::string* attribute(std::string_view name) const;
  // Replaces the value of an attribute the element has, else appends it.
  void setAttribute(std::string name, std::string value);
  // Every text node below in document order; a numbered link contributes
  // its link content.
  std::string textContent() const;

  MarkdownNode() = default;
  MarkdownNode(const MarkdownNode&) = delete;
  MarkdownNode& operator=(const MarkdownNode&) = delete;
  MarkdownNode(MarkdownNode&&) noexcept = default;
  MarkdownNode& operator=(MarkdownNode&&) noexcept = default;
  ~MarkdownNode();
};

}  // namespace vessa
