/*
 * Pins the JSON form of the new-session defaults and the order in which session kinds are offered.
 * Text goes through Json::parse and fromJson to a record, and toJson with dump leads back to the
 * same text. Reading tolerates unknown and null values but throws on a wrong type. The kind order
 * puts recent agent kinds first and fills up with a fixed order.
 */
#include "domain/launcher/new_session_defaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/errors.h"
#include "domain/launcher/session_kind_order.h"

namespace vessa {
namespace {

NewSessionDefaults read(const std::string& payload) { return NewSessionDefaults::fromJson(Json::parse(payload)); }

TEST(NewSessionDefaults, reads_what_it_can_and_fails_only_on_a_wrong_type) {
  EXPECT_EQ(read("{}"), NewSessionDefaults{});
  EXPECT_EQ(read(R"({"kind":"custom"})").kind, NewSessionKind::custom) << "the store turns it into terminal";
  EXPECT_EQ(read(R"({"kind":"shell"})").kind, NewSessionKind::claude);
  // The list is filtered entry by entry: the second pi, terminal, the unknown vim and the number 7
  // drop out without an error.
  EXPECT_EQ(read(R"({"recentKinds":["pi","pi","terminal","vim",7,"codex"]})").recentKinds,
            (std::vector<NewSessionKind>{NewSessionKind::pi, NewSessionKind::codex}));
  EXPECT_FALSE(read(R"({"codexSearch":null})").codexSearch);
  // Flavour names match by exact case, so OMP falls back to pi.
  EXPECT_EQ(read(R"({"piFlavor":"OMP"})").piFlavor, PiFlavor::pi);
  EXPECT_EQ(read(R"({"piFlavor":"omp"})").piFlavor, PiFlavor::omp);
  EXPECT_EQ(read(R"({"grokModel":null,"unknown":3})").grokModel, "grok-4.5");
  EXPECT_EQ(read(R"({"claudePermissionMode":""})").claudePermissionMode, "") << "empty means the CLI's default";
  for (const std::string payload : {R"({"codexSearch":"true"})", R"({"recentKinds":"pi"})", R"({"codexModel":5})",
                                    R"({"kind":1})", "[]"}) {
    EXPECT_THROW(read(payload), InvalidDataError) << payload;
  }
}

TEST(NewSessionDefaults, the_payload_holds_every_key_in_order_and_reads_back_the_same) {
  NewSessionDefaults changed;
  changed.kind = NewSessionKind::deepseek;
  changed.recentKinds = {NewSessionKind::deepseek, NewSessionKind::claude};
  changed.codexSearch = true;
  changed.piFlavor = PiFlavor::omp;
  changed.customCommand = "htop -d 5";
  for (const NewSessionDefaults& record : {NewSessionDefaults{}, changed}) {
    const std::string text = record.toJson().dump();
    EXPECT_EQ(read(text), record);
    // Comparing the text as well catches a changed key order, which record equality cannot see.
    EXPECT_EQ(read(text).toJson().dump(), text);
  }
  const Json payload = NewSessionDefaults{}.toJson();
  EXPECT_EQ(payload.size(), 33u);
  // Sorted keys would put claudePermissionMode before kind, so this shows that the written order
  // is kept.
  EXPECT_EQ(payload.begin().key(), "kind");
  EXPECT_EQ((--payload.end()).key(), "customCommand");
  EXPECT_EQ(NewSessionDefaults{}.toJson().dump().find(' '), std::string::npos);
}

TEST(SessionKindOrder, recent_kinds_lead_and_every_agent_kind_appears_once) {
  using K = NewSessionKind;
  struct Case {
    std::vector<K> recent;
    std::vector<K> expected;
  };
  // In the second row terminal is no agent kind and the last zai is a repeat, so zai and claude
  // lead and the other five follow in fixed order.
  const std::vector<Case> cases = {
      {{}, {K::claude, K::codex, K::deepseek, K::grok, K::antigravity, K::pi, K::zai}},
      {{K::zai, K::terminal, K::claude, K::zai}, {K::zai, K::claude, K::codex, K::deepseek, K::grok, K::antigravity, K::pi}},
      {{K::custom, K::pi}, {K::pi, K::claude, K::codex, K::deepseek, K::grok, K::antigravity, K::zai}},
  };
  for (const auto& c : cases) EXPECT_EQ(orderSessionKinds(c.recent), c.expected);
}

}  // namespace
}  // namespace vessa
