/*
 * Checks the models that turn thinking, notice and divider blocks into the text and flags their
 * tiles draw. Each test builds a block, sets its optional fields, passes it to the model function
 * and compares the result, with English texts where wording is involved. Nothing is painted here.
 */
#include "state/chat_bubbles/chat_tile_models.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "support/zone_guard.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// Whether a thought is partial is no constructor argument, so it is set on the finished block.
ThinkingBlock thought(std::string text, bool partial = false) {
  ThinkingBlock block("t1", std::nullopt, std::move(text));
  block.isPartial = partial;
  return block;
}

TEST(ThinkingTileModel, a_long_thought_is_cut_at_15360_units_and_still_counted_whole) {
  struct Case {
    std::size_t length;
    bool truncated;
    std::size_t shownUnits;
  };
  // The limit is inclusive: 15,360 units are shown whole and 15,361 are cut. Only `shownText` is
  // shortened; the length, the header and `fullText` keep the whole thought. The ellipsis is one
  // unit but three bytes in UTF-8, so the cut text has a size() of 15,363.
  for (const auto& row : {Case{15360, false, 15360}, Case{15361, true, 15361}}) {
    SCOPED_TRACE(row.length);
    auto model = thinkingTileModel(thought(std::string(row.length, 'x')));
    EXPECT_EQ(model.truncated, row.truncated);
    EXPECT_EQ(model.length, row.length);
    EXPECT_EQ(model.header, "Thought · " + std::to_string(row.length) + " chars");
    // The cut keeps 15,360 units and adds one ellipsis.
    EXPECT_EQ(model.shownText.size(), row.truncated ? 15360 + std::string("…").size() : row.length);
    EXPECT_EQ(model.fullText.size(), row.length);
  }
}

TEST(ThinkingTileModel, counts_utf16_units_never_splits_a_pair_and_trims_the_text) {
  // 7,680 emoji are 15,360 units; one more pushes the last one out whole.
  std::string emoji = "\U0001F600";
  std::string text;
  // Each emoji is a surrogate pair of two units, so 7,681 of them make 15,362. The blanks around
  // the text are not counted, which shows that trimming comes before measuring.
  for (int i = 0; i < 7681; ++i) text += emoji;
  auto model = thinkingTileModel(thought("  \n" + text + "\n "));
  EXPECT_EQ(model.length, 15362u);
  EXPECT_TRUE(model.truncated);
  // substr() works on bytes, and an emoji takes four of them in UTF-8, so 7,680 emoji are the
  // first 30,720 bytes.
  EXPECT_EQ(model.shownText, text.substr(0, 7680 * emoji.size()) + "…");

  // A partial thought changes the header's wording; its count is also taken after trimming, so "
  // plan " has 4 chars.
  auto partial = thinkingTileModel(thought(" plan ", true));
  EXPECT_EQ(partial.fullText, "plan");
  EXPECT_EQ(partial.header, "Thought summary · 4 chars");
  EXPECT_FALSE(partial.empty());
}

TEST(ThinkingTileModel, a_blank_or_absent_thought_draws_nothing) {
  for (const char* text : {"", " \n\t "}) {
    EXPECT_TRUE(thinkingTileModel(thought(text)).empty()) << '"' << text << '"';
  }
}

NoticeBlock notice(NoticeKind kind, std::string text, std::optional<Instant> at = std::nullopt) {
  return NoticeBlock("n1", at, kind, std::move(text));
}

TEST(ChatNoticeModel, kinds_choose_their_tone_and_unknown_errors_their_generic_text) {
  struct Case {
    NoticeKind kind;
    bool unknownError;
    NoticeTone tone;
    const char* prefix;
    const char* text;
  };
  // Every block carries the text "Interrupted", so a row that expects other words shows that the
  // model replaced them. Only the unknown API error does; the recap keeps its text and puts the
  // prefix in a field of its own.
  const Case cases[] = {
      {NoticeKind::interrupt, false, NoticeTone::accent, "", "Interrupted"},
      {NoticeKind::apiError, true, NoticeTone::error, "", "Unknown error"},
      {NoticeKind::error, false, NoticeTone::error, "", "Interrupted"},
      {NoticeKind::warning, false, NoticeTone::warning, "", "Interrupted"},
      {NoticeKind::recap, false, NoticeTone::recap, "Recap: ", "Interrupted"},
      // An info line always shows its own text.
      {NoticeKind::info, true, NoticeTone::info, "", "Interrupted"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(enumName(row.kind));
    auto block = notice(row.kind, "Interrupted");
    block.unknownError = row.unknownError;
    auto model = chatNoticeModel(block, false, false, std::nullopt, *test::english);
    EXPECT_EQ(model.tone, row.tone);
    EXPECT_EQ(model.prefix, row.prefix);
    EXPECT_EQ(model.text, row.text);
    EXPECT_FALSE(model.toggles);
  }
}

TEST(ChatNoticeModel, an_info_line_joins_time_and_text_and_expands_to_the_full_form) {
  // The expected times are local ones, so the zone is fixed to UTC; elsewhere 14:07Z would not
  // read as 2:07 PM.
  test::ZoneGuard zone("UTC");
  auto at = *Instant::parseIso8601("2026-12-20T14:07:00Z");
  struct Case {
    const char* name;
    std::optional<Instant> createdAt;
    std::optional<std::string> compactText;
    bool expanded;
    std::optional<std::string> total;
    const char* text;
    bool toggles;
  };
  const Case cases[] = {
      {"no time", std::nullopt, std::nullopt, false, std::nullopt, "Worked for 3m", false},
      {"collapsed", at, std::nullopt, false, std::nullopt, "2:07\u202fPM · Worked for 3m", true},
      {"empty compact text shows only the time", at, "", false, std::nullopt, "2:07\u202fPM", true},
      {"compact text", at, "3m", false, "1h", "2:07\u202fPM · 3m", true},
      {"expanded with the total", at, "", true, "1h",
       "Sunday, December 20, 2026 2:07\u202fPM · Worked for 3m · 1h total", true},
      {"year one has no time", *Instant::parseIso8601("0001-01-01T00:00:00Z"), std::nullopt, false, std::nullopt,
       "Worked for 3m", true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto block = notice(NoticeKind::info, "Worked for 3m", row.createdAt);
    block.compactText = row.compactText;
    auto model = chatNoticeModel(block, row.expanded, true, row.total, *test::english);
    EXPECT_EQ(model.text, row.text);
    EXPECT_EQ(model.toggles, row.toggles);
    EXPECT_EQ(model.showsTimeInfo, row.expanded);
    // The tooltip exists only on a line that toggles, so it is dereferenced only in this branch.
    // It names the other form than the one now shown.
    if (row.toggles) {
      EXPECT_EQ(*model.tooltip, row.expanded ? test::english->chatFullTimestampSelectShow()
                                             : test::english->chatCompactTimestampSelectShow());
    } else {
      EXPECT_FALSE(model.tooltip);
    }
  }
}

TEST(ChatDividerModel, labels_by_kind_unless_the_block_names_one) {
  struct Case {
    DividerKind kind;
    std::optional<std::string> label;
    std::optional<std::int64_t> turns;
    const char* expect;
  };
  // A rollback without a count omits the number, 1 takes the singular, and 1200 gets a thousands
  // separator. A label on the block replaces the wording of its kind.
  const Case cases[] = {
      {DividerKind::compact, std::nullopt, std::nullopt, "Context compacted"},
      {DividerKind::rollback, std::nullopt, std::nullopt, "Rolled back"},
      {DividerKind::rollback, std::nullopt, 1, "Rolled back 1 turn"},
      {DividerKind::rollback, std::nullopt, 1200, "Rolled back 1,200 turns"},
      {DividerKind::dateChange, std::nullopt, std::nullopt, "New day"},
      {DividerKind::modelChange, std::nullopt, std::nullopt, "Model changed"},
      {DividerKind::hook, std::nullopt, std::nullopt, "Stop hook feedback"},
      {DividerKind::modelChange, "Switched to opus", std::nullopt, "Switched to opus"},
  };
  for (const auto& row : cases) {
    DividerBlock block("d1", std::nullopt, row.kind, row.label);
    block.rollbackTurns = row.turns;
    EXPECT_EQ(chatDividerModel(block, *test::english).label, row.expect);
  }
}

TEST(ChatDividerModel, only_a_detail_with_text_opens) {
  DividerBlock block("d1", std::nullopt, DividerKind::hook);
  // The first pair spells out its type, and the braced pairs after it take theirs from it. Line
  // breaks and blanks are trimmed at the ends only, so a detail of nothing but blanks counts as
  // none.
  for (auto [detail, expect] : {std::pair<std::optional<std::string>, std::string>{std::nullopt, ""},
                                {" \n ", ""},
                                {"\n keep going \n", "keep going"}}) {
    block.detail = detail;
    auto model = chatDividerModel(block, *test::english);
    EXPECT_EQ(model.detail, expect);
    EXPECT_EQ(model.hasDetail(), !expect.empty());
  }
}

}  // namespace
}  // namespace vessa
