/*
 * Small builders and a reader for tests on markdown trees. The builders nest as plain calls, so a
 * test's tree looks like the markup it stands for, and readRichText turns the styled text made
 * from such a tree into a string that can be compared.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "domain/markdown/markdown_node.h"
#include "state/markdown/markdown_render_document.h"

// Hand-built element trees, written the way the parser's converter hands
// them over, and a one-line reading of rich text for tables of cases.
namespace vessa::test {

using Attributes = std::vector<std::pair<std::string, std::string>>;

inline MarkdownNode t(std::string text) { return MarkdownNode::textNode(std::move(text)); }

// Chosen when a braced attribute list follows the tag, since braces have no type that a forwarded
// child could take.
template <class... Children>
MarkdownNode el(std::string tag, Attributes attributes, Children&&... children) {
  // Pushed one by one, in the order given, so that temporary nodes are moved in. A braced
  // initializer would copy them, as its elements are const.
  std::vector<MarkdownNode> list;
  (list.push_back(std::forward<Children>(children)), ...);
  return MarkdownNode::element(std::move(tag), std::move(attributes), std::move(list));
}

template <class... Children>
MarkdownNode el(std::string tag, Children&&... children) {
  return el(std::move(tag), Attributes{}, std::forward<Children>(children)...);
}

// A numbered link: its content lies apart from its (empty) children.
template <class... Content>
MarkdownNode numberedLink(std::string href, int ordinal, Content&&... content) {
  MarkdownNode link = MarkdownNode::element("vessa_link", {{"href", std::move(href)}});
  (link.linkContent.push_back(std::forward<Content>(content)), ...);
  // Zero is kept as a valid number, and content placed in linkContent is what the link shows.
  link.linkOrdinal = ordinal;
  return link;
}

template <class... Nodes>
std::vector<MarkdownNode> nodes(Nodes&&... list) {
  std::vector<MarkdownNode> out;
  (out.push_back(std::forward<Nodes>(list)), ...);
  return out;
}

// Text with every styled stretch in brackets, its differences from the base
// named: "a [b|w600] c". Anchors show as "^id" where they sit.
inline std::string readRichText(const MarkdownRichText& rich) {
  // A property is named just when the run sets it and it differs from the base: weight 600 over a
  // base of 400 gives "w600", an unset weight gives nothing. The chip is the exception, named
  // whenever it is set. The order of the parts is fixed, and expected strings depend on it.
  auto describe = [&](const MarkdownTextRun& run) {
    std::string out;
    auto add = [&](const std::string& part) {
      out += out.empty() ? "" : " ";
      out += part;
    };
    const MarkdownTextStyle& s = run.style;
    const MarkdownTextStyle& b = rich.base;
    if (s.weight != b.weight && s.weight) add("w" + std::to_string(*s.weight));
    if (s.italic != b.italic && s.italic.value_or(false)) add("i");
    if (s.decoration != b.decoration && s.decoration) {
      add(*s.decoration == MarkdownTextDecoration::lineThrough ? "del"
          : *s.decoration == MarkdownTextDecoration::underline ? "ul"
                                                               : "nodeco");
    }
    if (s.family != b.family && s.family) add("font " + *s.family);
    if (s.codeChipColor) add("chip");
    if (s.backgroundColor != b.backgroundColor && s.backgroundColor) add("bg");
    if (s.color != b.color && s.color) add("color");
    if (run.href) add("-> " + *run.href);
    if (run.linkOrdinal) add("#" + std::to_string(*run.linkOrdinal));
    return out;
  };
  std::string out;
  std::size_t at = 0;
  // Moves forward only, as does the text position, so anchors have to be sorted by offset and runs
  // must be sorted and must not overlap.
  std::size_t anchor = 0;
  // Copies unstyled text up to the given offset and puts in the anchors on the way, those at the
  // offset itself included. An anchor where a run starts thus reads before its bracket. Anchors
  // inside the run just printed are passed over and not shown.
  auto plain = [&](std::size_t until) {
    while (anchor < rich.anchors.size() && rich.anchors[anchor].offset < at) ++anchor;
    while (at < until) {
      while (anchor < rich.anchors.size() && rich.anchors[anchor].offset == at) out += "^" + rich.anchors[anchor++].id;
      out += rich.text[at++];
    }
    while (anchor < rich.anchors.size() && rich.anchors[anchor].offset == at) out += "^" + rich.anchors[anchor++].id;
  };
  for (const MarkdownTextRun& run : rich.runs) {
    plain(run.start);
    out += "[" + rich.text.substr(run.start, run.end - run.start) + "|" + describe(run) + "]";
    at = run.end;
  }
  // Covers the text after the last run, or the whole text when there are no runs, and any anchor
  // at the very end.
  plain(rich.text.size());
  return out;
}

}  // namespace vessa::test
