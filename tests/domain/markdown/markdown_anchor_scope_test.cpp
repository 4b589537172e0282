/*
 * Checks how headings and links are numbered within one document and how an href finds a rendered
 * anchor. The scope keeps its counts for the document id it is given, and a new id starts them
 * again. Lookup takes the fragment after the # and accepts only an id that the caller's predicate
 * knows. The last test sends the output of a real parse through this lookup.
 */
#include "domain/markdown/markdown_anchor_scope.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "domain/markdown/markdown_parser.h"

namespace vessa {
namespace {

TEST(MarkdownAnchorScope, slugs_and_ordinals_restart_only_with_a_new_document) {
  MarkdownAnchorScope scope;
  const auto first = MarkdownAnchorScope::newDocumentId();
  EXPECT_EQ(scope.slugFor("Intro", first), "intro");
  EXPECT_EQ(scope.slugFor("Intro", first), "intro-1");
  // Slugs and ordinals count apart: taking two ordinals here does not disturb the next intro
  // suffix.
  EXPECT_EQ(scope.nextLinkOrdinal(first), 0);
  EXPECT_EQ(scope.nextLinkOrdinal(first), 1);
  EXPECT_EQ(scope.slugFor("Intro", first), "intro-2");

  const auto second = MarkdownAnchorScope::newDocumentId();
  EXPECT_EQ(scope.nextLinkOrdinal(second), 0);
  EXPECT_EQ(scope.slugFor("Intro", second), "intro");
}

TEST(MarkdownAnchorScope, anchor_lookup_decodes_the_href_and_falls_back_to_it_as_written) {
  const std::set<std::string> rendered = {"über uns", "100%", "a%20b"};
  struct Case {
    const char* href;
    std::optional<std::string> id;
  };
  // An href that does not start with # is refused, even when its text or its fragment equals a
  // rendered id.
  const std::vector<Case> cases = {
      {"#%C3%BCber%20uns", "über uns"},
      {"#über uns", "über uns"},
      // "%" alone is no escape: the id as written is looked up instead.
      {"#100%", "100%"},
      // Decoded, it names no rendered anchor; as written, it does.
      {"#a%20b", "a%20b"},
      {"#", std::nullopt},
      {"", std::nullopt},
      {"über uns", std::nullopt},
      {"https://x.test/#über uns", std::nullopt},
      {"#missing", std::nullopt},
  };
  const auto isRendered = [&rendered](const std::string& id) { return rendered.contains(id); };
  for (const auto& c : cases) EXPECT_EQ(markdownAnchorFor(c.href, isRendered), c.id) << c.href;
}

TEST(MarkdownAnchorScope, footnote_links_resolve_to_the_anchors_the_parse_emitted) {
  const auto set = buildChatMarkdownExtensionSet();
  const auto nodes = parseMarkdown("Text[^über].\n\n[^über]: Note.", set);
  // The anchors the parse emitted, as the view would draw them.
  std::vector<std::string> ids;
  // The stack holds pointers into nodes, so the tree must stay unchanged during the walk. Document
  // order is lost, which does not matter for a set of ids.
  std::vector<const MarkdownNode*> pending;
  for (const auto& node : nodes) pending.push_back(&node);
  std::vector<std::string> hrefs;
  while (!pending.empty()) {
    const MarkdownNode* node = pending.back();
    pending.pop_back();
    if (node->tag == "vessa_anchor") ids.push_back(*node->attribute("id"));
    if (node->tag == "a") hrefs.push_back(*node->attribute("href"));
    for (const auto& child : node->children) pending.push_back(&child);
  }
  const std::set<std::string> rendered(ids.begin(), ids.end());
  const auto isRendered = [&rendered](const std::string& id) { return rendered.contains(id); };
  // One reference and its note give two links. Without this count an empty list would pass the
  // loop below.
  ASSERT_EQ(hrefs.size(), 2u);
  for (const auto& href : hrefs) EXPECT_TRUE(markdownAnchorFor(href, isRendered).has_value()) << href;
}

}  // namespace
}  // namespace vessa
