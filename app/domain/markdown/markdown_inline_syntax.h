#pragma once

// Inline syntaxes that callers add to a parse (search hits, bare web
// addresses, file paths and task ids). They run over the text of the parsed
// tree, outside code, math and raw HTML, so they never see markup.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/markdown/markdown_node.h"

namespace vessa {

struct MarkdownInlineMatch {
  // Byte range in the text run.
  std::size_t start = 0;
  std::size_t length = 0;
  MarkdownNode node;
};

class MarkdownInlineSyntax {
 public:
  virtual ~MarkdownInlineSyntax() = default;
  // Every match in one text run, left to right, not overlapping.
  virtual std::vector<MarkdownInlineMatch> findAll(std::string_view text) const = 0;
  // A link never holds a link, so such syntaxes skip link text.
  virtual bool makesLinks() const { return false; }
  // What takes the place of a bracketed link with this destination (the
  // link's label dropped); none keeps the link.
  virtual std::optional<MarkdownNode> replaceLink(std::string_view destination, bool titled) const {
    (void)destination;
    (void)titled;
    return std::nullopt;
  }
};

// A bracketed link to "/..." or "~/..." (bare, or in angle brackets and
// then with spaces) shows its percent-decoded path instead of its label and
// leads to "vessapath:" and that path.
class MarkdownPathLinkSyntax final : public MarkdownInlineSyntax {
 public:
  std::vector<MarkdownInlineMatch> findAll(std::string_view) const override { return {}; }
  bool makesLinks() const override { return true; }
  std::optional<MarkdownNode> replaceLink(std::string_view destination, bool titled) const override;
};

// File paths in running text (with ":line" and ":column") as `a` elements
// leading to "vessapath:" and the shown text.
class FilePathInlineSyntax final : public MarkdownInlineSyntax {
 public:
  std::vector<MarkdownInlineMatch> findAll(std::string_view text) const override;
  bool makesLinks() const override { return true; }
};

// Codex task ids ("task-" and two or more groups, not glued to a word or a
// dash) as `a` elements leading to "vessatask:" and the id.
class CodexTaskInlineSyntax final : public MarkdownInlineSyntax {
 public:
  std::vector<MarkdownInlineMatch> findAll(std::string_view text) const override;
  bool makesLinks() const override { return true; }
};

// Each hit of the query, matched literally and case-insensitively, as a
// `vessahl` element holding the text as written.
class SearchHighlightSyntax final : public MarkdownInlineSyntax {
 public:
  explicit SearchHighlightSyntax(std::string query) : query_(std::move(query)) {}
  std::vector<MarkdownInlineMatch> findAll(std::string_view text) const override;

 private:
  std::string query_;
};

// Bare web addresses ("https://...", "example.com") as `a` elements.
class WebLinkAutolinkSyntax final : public MarkdownInlineSyntax {
 public:
  std::vector<MarkdownInlineMatch> findAll(std::string_view text) const override;
  bool makesLinks() const override { return true; }
};

// Splits one text run by the syntaxes: at each position the first syntax
// in the list that matches there wins.
std::vector<MarkdownNode> applyInlineSyntaxes(std::string_view text,
                                              const std::vector<const MarkdownInlineSyntax*>& syntaxes);

}  // namespace vessa
