#include "domain/sync/downlink_pages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/base/errors.h"
#include "core/text/hashing.h"

namespace vessa {
namespace {

using Key = std::optional<std::vector<std::string>>;
using Action = DownlinkPagePlan::Action;

TEST(DownlinkRoundStart, starts_30_seconds_before_the_stored_time_in_utc_or_from_the_beginning) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<std::string> start;
  };
  const Case cases[] = {
      {"2024-05-01T10:00:30Z", "2024-05-01T10:00:00.000Z"},
      {"2024-05-01T10:00:30.123456+00:00", "2024-05-01T10:00:00.123456Z"},
      {"2024-05-01T12:00:10+02:00", "2024-05-01T09:59:40.000Z"},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
      {"2024-02-30T00:00:00Z", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("none"));
    const auto bound = downlinkRoundStart(c.stored);
    ASSERT_EQ(bound.has_value(), c.start.has_value());
    if (!bound) continue;
    EXPECT_EQ(bound->updatedAt, *c.start);
    EXPECT_FALSE(bound->key.has_value());
  }
}

TEST(DownlinkKeysetFilter, adds_one_alternative_per_key_column_after_the_later_time) {
  struct Case {
    const char* name;
    DownlinkBound bound;
    std::vector<std::string> columns;
    std::string filter;
  };
  const Case cases[] = {
      {"no key", {"T", std::nullopt}, {"id"}, R"(updated_at.gt."T")"},
      {"one column", {"T", Key({"p200"})}, {"id"}, R"(updated_at.gt."T",and(updated_at.eq."T",id.gt."p200"))"},
      {"three columns",
       {"T", Key({"a", "b", "c"})},
       {"project_id", "session_kind", "session_id"},
       R"(updated_at.gt."T",and(updated_at.eq."T",project_id.gt."a"),)"
       R"(and(updated_at.eq."T",project_id.eq."a",session_kind.gt."b"),)"
       R"(and(updated_at.eq."T",project_id.eq."a",session_kind.eq."b",session_id.gt."c"))"},
      {"key shorter than the columns",
       {"T", Key({"m"})},
       {"machine_id", "draft_key"},
       R"(updated_at.gt."T",and(updated_at.eq."T",machine_id.gt."m"))"},
      {"more key values than columns", {"T", Key({"x", "y"})}, {"id"}, R"(updated_at.gt."T",and(updated_at.eq."T",id.gt."x"))"},
      {"empty key", {"T", Key(std::vector<std::string>{})}, {"id"}, R"(updated_at.gt."T")"},
      // A quote is escaped, a backslash doubled; nothing else is touched.
      {"hostile values",
       {R"(2026"\)", Key({R"(a"b\c,d)e&f(g 日本)"})},
       {"id"},
       R"(updated_at.gt."2026\"\\",and(updated_at.eq."2026\"\\",id.gt."a\"b\\c,d)e&f(g 日本"))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(downlinkKeysetFilter(c.bound, c.columns), c.filter);
  }
}

TEST(DownlinkRowKeyJson, is_a_compact_array_of_texts) {
  EXPECT_EQ(downlinkRowKeyJson(std::nullopt), "[]");
  EXPECT_EQ(downlinkRowKeyJson(Key({"a", "b"})), R"(["a","b"])");
  EXPECT_EQ(downlinkRowKeyJson(Key({"q\"", "é"})), R"(["q\"","é"])");
}

TEST(DownlinkBound, an_absent_key_differs_from_an_empty_one_and_equal_bounds_hash_alike) {
  const DownlinkBound absent{"T", std::nullopt};
  const DownlinkBound empty{"T", Key(std::vector<std::string>{})};
  const DownlinkBound keyed{"T", Key({"a"})};
  EXPECT_NE(absent, empty);
  EXPECT_NE(empty, keyed);
  EXPECT_EQ(keyed, (DownlinkBound{"T", Key({"a"})}));
  EXPECT_EQ(keyed.hash(), (DownlinkBound{"T", Key({"a"})}).hash());
  std::unordered_set<DownlinkBound, KeyHash<DownlinkBound>> bounds = {absent, empty, keyed, keyed};
  EXPECT_EQ(bounds.size(), 3u);
  EXPECT_TRUE(sameDownlinkKey(std::nullopt, std::nullopt));
  EXPECT_FALSE(sameDownlinkKey(std::nullopt, Key(std::vector<std::string>{})));
  EXPECT_FALSE(sameDownlinkKey(Key({"a"}), Key({"a", "b"})));
}

DownlinkPageFacts facts(std::int64_t count, std::optional<std::string> lastTime = std::nullopt, Key lastKey = {}) {
  return DownlinkPageFacts{count, std::move(lastTime), std::move(lastKey)};
}

TEST(PlanDownlinkPage, decides_the_cursor_and_the_next_bound_of_each_page) {
  const std::string server = "2026-06-01T12:00:00.000Z";
  const std::string t1 = "2026-06-01T11:00:00.000001+00:00";
  const DownlinkBound from{t1, Key({"p1"})};
  struct Case {
    const char* name;
    std::optional<DownlinkBound> bound;
    DownlinkPageFacts page;
    std::optional<std::string> serverTime;
    DownlinkPagePlan plan;
  };
  const Case cases[] = {
      {"full first page moves to its last row", std::nullopt, facts(200, t1, Key({"p200"})), server,
       {Action::settle, false, DownlinkCursorPosition{t1, R"(["p200"])"}, DownlinkBound{t1, Key({"p200"})}}},
      {"short page ends at the server time", from, facts(50, t1, Key({"p250"})), server,
       {Action::settle, true, DownlinkCursorPosition{server, "[]"}, std::nullopt}},
      {"short page without server time ends at its last row", from, facts(50, t1, Key({"p250"})), std::nullopt,
       {Action::settle, true, DownlinkCursorPosition{t1, R"(["p250"])"}, std::nullopt}},
      {"empty page ends at the server time", from, facts(0), server,
       {Action::finish, true, DownlinkCursorPosition{server, "[]"}, std::nullopt}},
      {"empty page without server time keeps the cursor", from, facts(0), std::nullopt,
       {Action::finish, true, std::nullopt, std::nullopt}},
      {"rows without a time keep the cursor", std::nullopt, facts(3), server,
       {Action::applyWithoutCursor, true, std::nullopt, std::nullopt}},
      {"full page ending at its own bound is stuck", from, facts(200, t1, Key({"p1"})), server,
       {Action::stuck, false, std::nullopt, std::nullopt}},
      {"the same instant written another way is stuck too", from,
       facts(200, "2026-06-01T11:00:00.000001Z", Key({"p1"})), server, {Action::stuck, false, std::nullopt, std::nullopt}},
      {"a full page behind its bound is stuck", from, facts(200, "2026-06-01T10:00:00Z", Key({"p9"})), server,
       {Action::stuck, false, std::nullopt, std::nullopt}},
      {"a short page ending at its bound is simply the last", from, facts(10, t1, Key({"p1"})), server,
       {Action::settle, true, DownlinkCursorPosition{server, "[]"}, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(planDownlinkPage(c.bound, c.page, c.serverTime), c.plan);
  }
}

TEST(DownlinkPageFactsOf, reads_the_last_row_time_and_key_as_texts) {
  const Json rows = Json::array({Json{{"id", "a"}, {"n", 1}, {"updated_at", "T1"}},
                                 Json{{"id", "b\"é"}, {"n", 2}, {"updated_at", "T2"}}});
  EXPECT_EQ(downlinkPageFactsOf(rows, {"id", "n"}), facts(2, "T2", Key({"b\"é", "2"})));
  EXPECT_EQ(downlinkPageFactsOf(Json::array(), {"id"}), facts(0));
  EXPECT_EQ(downlinkPageFactsOf(Json::array({Json{{"id", "a"}, {"updated_at", nullptr}}}), {"id"}),
            facts(1, std::nullopt, Key({"a"})));

  const Json malformed[] = {Json::object(), Json::array({Json("row")}),
                            Json::array({Json{{"updated_at", "T"}, {"id", nullptr}}}),
                            Json::array({Json{{"updated_at", "T"}}})};
  for (const auto& answer : malformed) {
    SCOPED_TRACE(toJsonText(answer));
    try {
      downlinkPageFactsOf(answer, {"id"});
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& error) {
      EXPECT_EQ(std::string(error.message()).find("\"T\""), std::string::npos) << "row content in the error";
    }
  }
}

}  // namespace
}  // namespace vessa
