/*
 * Checks the text forms of session keys, tab ids, session refs and prompt menus, and the
 * comparisons that decide whether two refs or two menus count as the same. Stored text is written
 * and read back, or given by hand where malformed input matters. A bad ref throws, while a bad
 * menu yields an empty optional. The comparisons pass over some fields on purpose, so the tests
 * change one thing at a time and state whether it counts.
 */
#include "domain/session_catalog/session_reactive_projection.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"

namespace vessa {
namespace {

// A flavour is written as a prefix before the session id, and a key without one is stored as the
// bare id. Colons inside an id must survive both ways, as in x:y and thread:with:colons.
TEST(SessionStorageId, round_trips_flavoured_and_plain_keys) {
  const std::vector<AgentSessionKey> keys = {
      {.agent = AgentKind::pi, .hostId = "h", .piFlavor = PiFlavor::omp, .sessionId = "abc"},
      {.agent = AgentKind::pi, .hostId = "h", .piFlavor = PiFlavor::pi, .sessionId = "x:y"},
      {.agent = AgentKind::codex, .hostId = "h", .sessionId = "thread:with:colons"},
      {.agent = AgentKind::pi, .hostId = "h", .sessionId = "plain"},
  };
  for (const auto& key : keys) {
    // The storage id holds neither agent nor host, so both are handed in again for reading.
    EXPECT_EQ(agentSessionKeyFromStorageId(key.agent, key.hostId, agentSessionStorageId(key)), key)
        << agentSessionStorageId(key);
  }
  // A round trip would pass with any reversible format, so two texts are pinned as well.
  EXPECT_EQ(agentSessionStorageId(keys[0]), "omp:abc");
  EXPECT_EQ(agentSessionStorageId(keys[2]), "thread:with:colons");
}

// The prefix must match exactly, including case. Otherwise the whole text, colon included, remains
// the session id.
TEST(SessionStorageId, only_a_known_flavour_prefix_counts) {
  for (const char* storageId : {"gemini:abc", ":abc", "abc", "OMP:abc"}) {
    const auto key = agentSessionKeyFromStorageId(AgentKind::pi, "h", storageId);
    EXPECT_EQ(key.piFlavor, std::nullopt) << storageId;
    EXPECT_EQ(key.sessionId, storageId);
  }
  // For an agent other than Pi even a known flavour prefix is part of the id.
  EXPECT_EQ(agentSessionKeyFromStorageId(AgentKind::codex, "h", "omp:abc").sessionId, "omp:abc");
}

TEST(SessionTabId, names_the_host_and_the_index_key) {
  AgentSessionRef ref;
  ref.agent = AgentKind::pi;
  ref.piFlavor = PiFlavor::omp;
  ref.id = "s1";
  EXPECT_EQ(agentSessionTabId("host-1", ref), "host-1/agent:pi:omp:s1");
}

TEST(StoredSession, writes_times_as_utc_and_reads_them_back) {
  AgentSessionRef ref;
  ref.id = "s1";
  ref.filePath = "/h/s1.jsonl";
  // Not marked as UTC, so the text below shows the conversion: 1000 ms is written as
  // 00:00:01.000Z.
  ref.updatedAt = Instant::fromMillisecondsSinceEpoch(1'000, /*isUtc=*/false);
  ref.activityAt = Instant::fromMillisecondsSinceEpoch(2'000, /*isUtc=*/true);
  const std::string text = encodeAgentSessionRef(ref);
  EXPECT_NE(text.find(R"("updatedAt":"1970-01-01T00:00:01.000Z")"), std::string::npos) << text;
  const AgentSessionRef decoded = decodeAgentSessionRef(text);
  // The text keeps the moment but not the zone, so the value read back is the UTC form of the one
  // written.
  EXPECT_EQ(decoded.updatedAt, ref.updatedAt->toUtc());
  EXPECT_EQ(decoded.activityAt, ref.activityAt);

  // In turn: no JSON, JSON that is not an object, an unknown agent, and a title of the wrong type.
  for (const char* bad : {"not json", "[1]", R"({"agent":"gemini"})", R"({"agent":"claude","title":3})"}) {
    EXPECT_THROW(decodeAgentSessionRef(bad), FormatError) << bad;
  }
}

TEST(SameAgentSessionRefContent, compares_what_a_card_shows) {
  AgentSessionRef base;
  base.agent = AgentKind::pi;
  base.id = "s1";
  base.updatedAt = Instant::fromMillisecondsSinceEpoch(5, true);
  // Each function takes the ref by value, changes one field and returns the copy, so base stays
  // the same for the next case. The same moment in another zone counts as a difference.
  const std::vector<std::pair<const char*, AgentSessionRef (*)(AgentSessionRef)>> differences = {
      {"running tasks", [](AgentSessionRef r) { return r.runningTaskCount = 2, r; }},
      {"background", [](AgentSessionRef r) { return r.backgroundLive = true, r; }},
      {"reply preview", [](AgentSessionRef r) { return r.replyPreview = "ok", r; }},
      {"zone of a time", [](AgentSessionRef r) { return r.updatedAt = r.updatedAt->toLocal(), r; }},
      {"anchor side", [](AgentSessionRef r) { return r.activityAnchorIsReply = true, r; }},
      {"model", [](AgentSessionRef r) { return r.model = "m", r; }},
  };
  for (const auto& [name, change] : differences) EXPECT_FALSE(sameAgentSessionRefContent(base, change(base))) << name;
  AgentSessionRef otherRoot = base;
  otherRoot.piConfigRoot = "/elsewhere";
  EXPECT_TRUE(sameAgentSessionRefContent(base, otherRoot));
}

TEST(StoredPromptMenu, decodes_leniently_per_option_and_strictly_per_member) {
  // The text entry is dropped, index 1.9 is cut to 1, the number 7 becomes the label "7", and the
  // empty object becomes an option with default values. Three entries thus give two options.
  const auto menu = decodeAgentPromptMenu(
      std::string(R"({"question":"Proceed?","options":["junk",{"index":1.9,"label":7,"selected":true},{}],)"
                  R"("hookRequestId":"r1","sourceCreatedAt":"2026-01-01T00:00:00Z"})"));
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->options.size(), 2u);
  EXPECT_EQ(menu->options[0], (AgentPromptOption{.index = 1, .label = "7", .selected = true}));
  EXPECT_EQ(menu->options[1], AgentPromptOption{});
  EXPECT_EQ(menu->hookRequestId, "r1");
  EXPECT_TRUE(menu->sourceCreatedAt);

  // A member of the wrong type rejects the whole menu, even inside a single option: index "1" is
  // text and selected 1 is no boolean.
  for (const char* bad : {"nope", "[]", R"({"options":"a"})", R"({"options":[{"index":"1"}]})",
                          R"({"options":[{"selected":1}]})", R"({"question":3})"}) {
    EXPECT_EQ(decodeAgentPromptMenu(std::string(bad)), std::nullopt) << bad;
  }
  EXPECT_EQ(decodeAgentPromptMenu(std::nullopt), std::nullopt);
  // An unreadable time is milder: the menu stays and only its time is empty.
  EXPECT_EQ(decodeAgentPromptMenu(std::string(R"({"sourceCreatedAt":"yesterday"})"))->sourceCreatedAt, std::nullopt);
}

// The request id and the progress may differ, but the selected option may not. Two absent menus
// are equal, and an absent one never equals a present one.
TEST(SameAgentPromptMenu, ignores_where_the_question_came_from) {
  AgentPromptMenu menu{.question = "Go?", .options = {{.index = 0, .label = "Yes"}, {.index = 1, .label = "No"}}};
  AgentPromptMenu otherSource = menu;
  otherSource.sourceRequestId = "q9";
  otherSource.progress = AgentPromptProgress{.labels = {"a"}, .answered = {false}};
  EXPECT_TRUE(sameAgentPromptMenu(menu, otherSource));
  AgentPromptMenu otherSelection = menu;
  otherSelection.options[1].selected = true;
  EXPECT_FALSE(sameAgentPromptMenu(menu, otherSelection));
  EXPECT_FALSE(sameAgentPromptMenu(menu, std::nullopt));
  EXPECT_TRUE(sameAgentPromptMenu(std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace vessa
