#include "domain/markdown/markdown_anchor_scope.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(scope.nextLinkOrdinal(first), 0);
  EXPECT_EQ(scope.nextLinkOrdinal(first), 1);
  const MarkdownAnchorKey key = markdownAnchorKey(scope, "intro");

  const auto second = MarkdownAnchorScope::newDocumentId();
  EXPECT_EQ(scope.nextLinkOrdinal(second), 0);
  EXPECT_EQ(scope.slugFor("Intro", second), "intro");
  // The reset emptied the keys: a lookup finds nothing until the anchor is
  // keyed again, and the new key is not the stale one.
  EXPECT_EQ(markdownAnchorFor(scope, "#intro"), std::nullopt);
  EXPECT_NE(markdownAnchorKey(scope, "intro"), key);
}

TEST(MarkdownAnchorScope, anchor_lookup_decodes_the_href_and_never_creates_keys) {
  MarkdownAnchorScope scope;
  const MarkdownAnchorKey decoded = markdownAnchorKey(scope, "über uns");
  const MarkdownAnchorKey encoded = markdownAnchorKey(scope, "100%");
  EXPECT_EQ(markdownAnchorKey(scope, "über uns"), decoded);
  struct Case {
    const char* href;
    std::optional<MarkdownAnchorKey> key;
  };
  const std::vector<Case> cases = {
      {"#%C3%BCber%20uns", decoded},
      {"#über uns", decoded},
      // "%" alone is no escape: the id as written is looked up instead.
      {"#100%", encoded},
      {"#", std::nullopt},
      {"", std::nullopt},
      {"über uns", std::nullopt},
      {"https://x.test/#über uns", std::nullopt},
      {"#missing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(markdownAnchorFor(scope, c.href), c.key) << c.href;
  EXPECT_EQ(markdownAnchorFor(scope, "#missing"), std::nullopt);
}

TEST(MarkdownAnchorScope, footnote_links_resolve_to_the_anchors_the_parse_emitted) {
  const auto set = buildChatMarkdownExtensionSet();
  const auto nodes = parseMarkdown("Text[^über].\n\n[^über]: Note.", set);
  // The view keys every anchor it draws; here the ids are keyed by hand.
  std::vector<std::string> ids;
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
  for (const auto& id : ids) markdownAnchorKey(*set.anchors, id);
  ASSERT_EQ(hrefs.size(), 2u);
  for (const auto& href : hrefs) EXPECT_TRUE(markdownAnchorFor(*set.anchors, href).has_value()) << href;
}

}  // namespace
}  // namespace vessa
