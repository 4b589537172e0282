/*
 * Pins down which differences between the catalog view values count as a change. Equality has to
 * ignore whatever leaves the shown result alone, and where two values are equal their hashes must
 * agree. The tests build a baseline, alter one aspect of a copy and compare the two.
 */
#include "domain/session_catalog/catalog_session_view_values.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

AgentSessionKey key(const std::string& id) { return AgentSessionKey{.hostId = "h", .sessionId = id}; }

// Holds one entry with a session key and one with only a tmux name. Each call builds a fresh
// value, so changing one copy cannot disturb the baseline it is compared with.
ProjectCatalogSessionStructure structure() {
  return ProjectCatalogSessionStructure{
      .rowsLoaded = true,
      .tmuxLoaded = true,
      .entries = {{.key = key("a"), .sortTime = Instant::fromMillisecondsSinceEpoch(5, true), .bucketIndex = 0},
                  {.tmuxName = "build", .bucketIndex = 2}},
      .tmuxKeysByName = {{"vc-a", key("a")}},
      .keysByIndexKey = {{"claude:a", key("a")}},
  };
}

TEST(ProjectCatalogSessionStructure, equal_inputs_give_equal_values_and_hashes) {
  EXPECT_EQ(structure(), structure());
  EXPECT_EQ(structure().hash(), structure().hash());

  auto movedInTime = structure();
  movedInTime.entries[0].sortTime = Instant::fromMillisecondsSinceEpoch(6, true);
  EXPECT_EQ(movedInTime, structure()) << "a new sort time in the same bucket is the same layout";
  EXPECT_EQ(movedInTime.hash(), structure().hash());

  // The lambdas capture nothing, so they convert to plain function pointers. Only inequality is
  // asserted for these changes, because unequal values may still share a hash.
  const std::vector<std::pair<const char*, void (*)(ProjectCatalogSessionStructure&)>> changes = {
      {"bucket", [](auto& s) { s.entries[1].bucketIndex = 3; }},
      {"order", [](auto& s) { std::swap(s.entries[0], s.entries[1]); }},
      {"tmux flag", [](auto& s) { s.tmuxLoaded = false; }},
      {"binding", [](auto& s) { s.tmuxKeysByName["vc-a"] = key("b"); }},
      {"index key", [](auto& s) { s.keysByIndexKey.erase("claude:a"); }},
  };
  for (const auto& [name, change] : changes) {
    auto changed = structure();
    change(changed);
    EXPECT_NE(changed, structure()) << name;
  }
}

TEST(CatalogSessionCardData, compares_shown_content_and_runtime) {
  AgentSessionRef ref;
  ref.id = "a";
  CatalogSessionCardData card{.ref = ref};
  CatalogSessionCardData otherRoot = card;
  // The config root is part of the ref but takes no part in the card's equality or hash.
  otherRoot.ref.piConfigRoot = "/root";
  EXPECT_EQ(card, otherRoot);
  EXPECT_EQ(card.hash(), otherRoot.hash());
  CatalogSessionCardData live = card;
  live.runtime.agentActive = true;
  EXPECT_NE(card, live);
}

TEST(CatalogSessionRuntimeTerminals, looks_up_and_compares_as_a_map) {
  const CatalogSessionRuntimeTerminals terminals{.terminalsBySession = {{key("a"), "t1"}, {key("b"), "t2"}}};
  EXPECT_EQ(terminals[key("a")], "t1");
  EXPECT_EQ(terminals[key("c")], std::nullopt);
  // The same pairs in the opposite order: neither equality nor the hash may depend on insertion
  // order.
  const CatalogSessionRuntimeTerminals same{.terminalsBySession = {{key("b"), "t2"}, {key("a"), "t1"}}};
  EXPECT_EQ(terminals, same);
  EXPECT_EQ(terminals.hash(), same.hash());
  EXPECT_NE(terminals, (CatalogSessionRuntimeTerminals{.terminalsBySession = {{key("a"), "t1"}}}));
}

}  // namespace
}  // namespace vessa
