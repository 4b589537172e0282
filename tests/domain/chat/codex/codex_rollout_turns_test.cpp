/*
 * Feeds short hand-written rollouts to parseCodexRollout and compares the resulting blocks, usage
 * and turn times with exact expectations. The helpers at the top each build one JSON row with a
 * clock time, lines() joins the rows, and describeAll turns the parsed blocks into strings so that
 * a whole chat can be compared at once. Row order matters throughout, because a token count, an
 * activity or a completion is read against the rows before it. The later tests call
 * mergeCodexCompactDividers on block lists built directly, and the last one parses a
 * recorded-style fixture whole and then in two joined parts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/chat/codex/codex_rollout_parser.h"
#include "domain/chat/codex/codex_rollout_rows.h"
#include "support/transcript_fixtures.h"
#include "test_paths.h"

namespace vessa {
namespace {

using namespace codex_rows;
using Strings = std::vector<std::string>;

// Throws on a block of another type, so a wrong parse ends the test with the index in the message
// instead of dereferencing null. The reference points into a block held by data, so data has to be
// a named variable that outlives it.
const CodexCompactDividerBlock& compactDividerAt(const ChatSessionData& data, std::size_t index) {
  const auto* divider = dynamic_cast<const CodexCompactDividerBlock*>(data.blocks->at(index).get());
  if (divider == nullptr) throw std::runtime_error("block " + std::to_string(index) + " is no compaction divider");
  return *divider;
}

// The parser takes total minus reasoning as the context size: 52000 with 2000 reasoning gives
// 50000. The empty total_token_usage has to stay, since a last_token_usage on its own yields no
// usage (see context_size_alone_is_no_usage).
std::string tokenCount(std::int64_t total, std::int64_t reasoning = 0, std::string_view clock = "10:00:00") {
  return event(R"({"type":"token_count","info":{"total_token_usage":{},"last_token_usage":{"total_tokens":)" +
                   std::to_string(total) + R"(,"reasoning_output_tokens":)" + std::to_string(reasoning) + "}}}",
               clock);
}

// The window is spliced in as raw JSON, so "3" writes a number and "null" writes a null, which
// parses as no window.
std::string compactedRow(std::string_view window, std::string_view clock = "10:00:00") {
  return row("compacted", R"({"message":"","window_number":)" + std::string(window) + "}", clock);
}

// The event form of a compaction, as opposed to the "compacted" row above. Tests combine the two
// because the parser has to recognise when both report the same compaction.
std::string compactedEvent(std::string_view window, std::string_view clock = "10:00:00") {
  return event(R"({"type":"context_compacted","window_number":)" + std::string(window) + "}", clock);
}

// The turn id goes in as raw JSON: 7 becomes a number, and a string id such as "t1" has to carry
// its own quotes. Numeric ids are accepted too and end up in the interval id, as in
// codex-fallback-7.
std::string taskStarted(std::string_view turn, std::string_view clock) {
  return event(R"({"type":"task_started","turn_id":)" + std::string(turn) + "}", clock);
}

// The duration is raw JSON as well, which lets tests pass values that are no usable time, such as
// null, 1e300 or a quoted number.
std::string taskComplete(std::string_view turn, std::string_view duration, std::string_view clock) {
  return event(R"({"type":"task_complete","turn_id":)" + std::string(turn) + R"(,"duration_ms":)" +
                   std::string(duration) + "}",
               clock);
}

// Repeats the clock in the message so that an expected string such as "working 10:00:30" shows
// which row produced the block.
std::string activity(std::string_view clock) {
  return event(R"({"type":"agent_message","phase":"commentary","message":"working )" + std::string(clock) + R"("})",
               clock);
}

// --- Compaction dividers -----------------------------------------------------

TEST(CodexCompaction, a_row_followed_by_a_token_count_shows_both_sizes) {
  // The size before is the last one known when the row arrives, 52000 - 2000 = 50000. The first
  // count after the row, 9000, fills in the size after; the next one, 12000, leaves the divider
  // alone and only moves the usage.
  const auto data = parseCodexRollout(
      lines({tokenCount(52000, 2000), compactedRow("3", "10:00:05"), tokenCount(9000), tokenCount(12000)}), false);
  ASSERT_EQ(describeAll(data), (Strings{"divider.compact:Context compacted: 50000 → 9000 tokens (window 3)"}));
  const auto& divider = compactDividerAt(data, 0);
  EXPECT_EQ(divider.windowNumber, 3);
  EXPECT_EQ(divider.beforeTokens, 50000);
  EXPECT_EQ(divider.afterTokens, 9000);
  EXPECT_EQ(divider.createdAt, at("10:00:05"));
  EXPECT_TRUE(divider.id.starts_with("compacted@"));
  EXPECT_EQ(data.usage, ChatUsage{12000});

  EXPECT_EQ(describeAll(parseCodexRollout(lines({tokenCount(50000), compactedRow("null"), tokenCount(9000)}), false)),
            (Strings{"divider.compact:Context compacted: 50000 → 9000 tokens"}));
}

TEST(CodexCompaction, the_event_right_after_the_row_adds_nothing_and_ends_the_wait) {
  // An event directly after the row belongs to the same compaction. It also stops the divider from
  // waiting for a size, so the 9000 that follows is not filled in and the label shows no counts.
  // The second event, coming after that count, adds no divider either.
  const auto data = parseCodexRollout(
      lines({tokenCount(50000), compactedRow("3"), compactedEvent("3"), tokenCount(9000), compactedEvent("3")}), false);
  ASSERT_EQ(describeAll(data), (Strings{"divider.compact:Context compacted (window 3)"}));
  EXPECT_FALSE(compactDividerAt(data, 0).afterTokens.has_value());
}

TEST(CodexCompaction, an_event_alone_carries_the_size_known_then) {
  // With no row before it, the event takes the known 50000 as the size after the compaction, not
  // before it, and the later 9000 does not replace it. With the size before missing, the label has
  // no numbers.
  const auto data = parseCodexRollout(
      lines({tokenCount(50000), activity("10:00:01"), compactedEvent("null"), tokenCount(9000)}), false);
  ASSERT_EQ(describeAll(data), (Strings{"assistant[commentary]:working 10:00:01", "divider.compact:Context compacted"}));
  const auto& divider = compactDividerAt(data, 1);
  EXPECT_FALSE(divider.beforeTokens.has_value());
  EXPECT_EQ(divider.afterTokens, 50000);
}

TEST(CodexCompaction, a_row_without_a_known_size_and_a_repeated_row) {
  // The second row with window 2 makes no second divider, and the one divider still waits for its
  // size, which the count of 700 supplies.
  const auto data = parseCodexRollout(lines({compactedRow("2"), compactedRow("2"), tokenCount(700)}), false);
  ASSERT_EQ(data.blocks->size(), 1u);
  const auto& divider = compactDividerAt(data, 0);
  EXPECT_FALSE(divider.beforeTokens.has_value());
  EXPECT_EQ(divider.afterTokens, 700);
  EXPECT_EQ(divider.label, "Context compacted (window 2)");
}

// One input triple for the label and the text expected from it. The counts appear only when both
// are known, while the window is shown whenever it has a value, so window 0 still prints "(window
// 0)".
struct LabelCase {
  std::optional<std::int64_t> window;
  std::optional<std::int64_t> before;
  std::optional<std::int64_t> after;
  const char* label;
};

TEST(CodexCompaction, labels_follow_the_known_counts) {
  const std::vector<LabelCase> cases = {
      {std::nullopt, std::nullopt, std::nullopt, "Context compacted"},
      {4, std::nullopt, std::nullopt, "Context compacted (window 4)"},
      {4, 1200, std::nullopt, "Context compacted (window 4)"},
      {std::nullopt, std::nullopt, 300, "Context compacted"},
      {std::nullopt, 1200, 300, "Context compacted: 1200 → 300 tokens"},
      {0, 1200, 300, "Context compacted: 1200 → 300 tokens (window 0)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codexCompactLabel(c.window, c.before, c.after), c.label) << c.label;
    // The constructor has to derive the same label as the free function, as callers pass it only
    // the counts and never a label.
    EXPECT_EQ(CodexCompactDividerBlock("d", std::nullopt, c.window, c.before, c.after).label, c.label);
  }
}

TEST(CodexCompaction, dividers_compare_their_counts) {
  // withAfterTokens returns a new block with the same id and time and a label rebuilt from the
  // counts. Here the label starts as "Context compacted (window 2)" and gains "1200 → 300 tokens"
  // once both sizes are known.
  const CodexCompactDividerBlock divider("d", at("10:00:00"), 2, 1200, std::nullopt);
  const auto filled = divider.withAfterTokens(300);
  EXPECT_EQ(filled->id, "d");
  EXPECT_EQ(filled->createdAt, at("10:00:00"));
  EXPECT_EQ(filled->label, "Context compacted: 1200 → 300 tokens (window 2)");
  EXPECT_EQ(*filled, CodexCompactDividerBlock("d", at("10:00:00"), 2, 1200, 300));
  EXPECT_FALSE(*filled == CodexCompactDividerBlock("d", at("10:00:00"), 2, 1201, 300));
  EXPECT_FALSE(*filled == *divider.withAfterTokens(301));
  // Id, time, kind and label are all the same here, so the plain divider can differ only by its
  // type and its lack of counts.
  EXPECT_FALSE(divider == DividerBlock("d", at("10:00:00"), DividerKind::compact, divider.label));
}

// --- Token counts and usage --------------------------------------------------

struct UsageCase {
  const char* name;
  // Raw JSON for the whole info value, so a case can also pass something that is not an object.
  std::string info;
  // Absence has two levels: std::nullopt means the row gave no usage at all, while
  // ChatUsage{std::nullopt} means there is usage but its size is unknown.
  std::optional<ChatUsage> usage;
};

class CodexUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CodexUsage, follows_the_token_counts) {
  const auto data = parseCodexRollout(event(R"({"type":"token_count","info":)" + GetParam().info + "}"), false);
  EXPECT_EQ(data.usage, GetParam().usage);
}

// Numbers are cut to whole tokens, so 52000.7 becomes 52000, and a quoted number is not read as
// one: "2000" as reasoning subtracts nothing, "52000" as total leaves the size unknown. The lambda
// turns each case name into part of the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Counts, CodexUsage,
    ::testing::Values(
        UsageCase{"context_size_without_reasoning",
                  R"({"total_token_usage":{},"last_token_usage":{"total_tokens":52000,"reasoning_output_tokens":2000}})",
                  ChatUsage{50000}},
        UsageCase{"reasoning_not_a_number",
                  R"({"total_token_usage":{},"last_token_usage":{"total_tokens":52000.7,"reasoning_output_tokens":"2000"}})",
                  ChatUsage{52000}},
        UsageCase{"context_size_alone_is_no_usage", R"({"last_token_usage":{"total_tokens":52000}})", std::nullopt},
        UsageCase{"window_alone", R"({"model_context_window":272000})", ChatUsage{std::nullopt}},
        UsageCase{"total_without_a_size", R"({"total_token_usage":{},"last_token_usage":{"total_tokens":"52000"}})",
                  ChatUsage{std::nullopt}},
        UsageCase{"info_not_an_object", R"("none")", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Turns and worktime ------------------------------------------------------

WorktimeInterval interval(std::string_view from, std::string_view to, std::string id) {
  // The id prefix tells how an interval was measured: codex-turn- from a reported duration,
  // codex-fallback- from the last activity of the turn.
  return {at(from), at(to), WorktimeKind::mainline, std::move(id)};
}

TEST(CodexTurns, a_reported_duration_gives_the_interval_and_the_footer) {
  const std::string text = lines({taskStarted(R"("t1")", "10:00:00"), activity("10:00:30"),
                                  taskComplete(R"("t1")", "90000", "10:01:30")});
  // The interval reaches back from the completion: 10:01:30 minus 90000 ms is 10:00:00. The footer
  // rounds down to minutes, so the 11m30s since the session start at 09:50:00 reads 11m, and the
  // 90 seconds of work read 1m.
  const auto withStart = parseCodexRollout(text, false, at("09:50:00"));
  EXPECT_EQ(*withStart.worktimeIntervals, (std::vector{interval("10:00:00", "10:01:30", "codex-turn-t1")}));
  ASSERT_EQ(describeAll(withStart),
            (Strings{"assistant[commentary]:working 10:00:30", "notice.info:11m from start · 1m effective"}));
  const auto& footer = *withStart.blocks->back()->as<NoticeBlock>();
  EXPECT_EQ(footer.compactText, "");
  EXPECT_EQ(footer.createdAt, at("10:01:30"));
  EXPECT_TRUE(footer.id.starts_with("task_complete@"));
  EXPECT_FALSE(withStart.openTurnStart.has_value());

  // Without a session start the elapsed time counts from the first row.
  EXPECT_EQ(describeAll(parseCodexRollout(text, false)).back(), "notice.info:1m effective");
}

TEST(CodexTurns, without_a_duration_the_turn_runs_to_its_last_activity) {
  const std::string text = lines({taskStarted("7", "10:00:00"), activity("10:00:40"),
                                  tokenCount(100, 0, "10:00:50"), taskComplete("7", "0", "10:01:00")});
  // A duration of 0 counts as not reported, so the turn ends at the activity of 10:00:40. Neither
  // the token count at 10:00:50 nor the completion itself extends it, which gives 40s of work
  // within the 1m since the first row.
  const auto data = parseCodexRollout(text, false);
  EXPECT_EQ(*data.worktimeIntervals, (std::vector{interval("10:00:00", "10:00:40", "codex-fallback-7")}));
  EXPECT_EQ(describeAll(data).back(), "notice.info:1m from start · 40s effective");

  // Without its start there is nothing to measure, and no footer.
  const auto headless = parseCodexRollout(lines({activity("10:00:40"), taskComplete("7", "0", "10:01:00")}), false);
  EXPECT_TRUE(headless.worktimeIntervals->empty());
  EXPECT_EQ(describeAll(headless), (Strings{"assistant[commentary]:working 10:00:40"}));
}

TEST(CodexTurns, durations_that_cannot_be_times_count_as_none) {
  // Each value has to fall back to the last activity at 10:00:20 instead of the completion at
  // 10:01:00. 1e300 is far beyond a 64-bit millisecond count, and converting it without a range
  // check would be undefined behaviour.
  for (const std::string duration : {"-5000", "1e300", R"("90000")", "null"}) {
    const auto data = parseCodexRollout(
        lines({taskStarted("1", "10:00:00"), activity("10:00:20"), taskComplete("1", duration, "10:01:00")}), false);
    EXPECT_EQ(*data.worktimeIntervals, (std::vector{interval("10:00:00", "10:00:20", "codex-fallback-1")}))
        << duration;
  }
}

TEST(CodexTurns, a_new_turn_closes_the_one_still_open) {
  // Starting turn 2 ends turn 1 at its last activity, 10:00:20, not at the new start. The second
  // start of turn 2 adds no interval for its first run, because the id is the same.
  const auto data = parseCodexRollout(
      lines({taskStarted("1", "10:00:00"), activity("10:00:20"), taskStarted("2", "10:01:00"), activity("10:01:05"),
             taskStarted("2", "10:02:00"), activity("10:01:59")}),
      false);
  EXPECT_EQ(*data.worktimeIntervals, (std::vector{interval("10:00:00", "10:00:20", "codex-fallback-1")}));
  // The same turn started again moves its start and forgets its activity;
  // a row dated before the start is no activity.
  EXPECT_EQ(data.openTurnStart, at("10:02:00"));
  EXPECT_FALSE(data.openTurnLastActivity.has_value());
}

TEST(CodexTurns, overlapping_turns_count_the_overlap_once) {
  const auto data = parseCodexRollout(
      lines({taskStarted("a", "10:00:00"), taskComplete(R"("a")", "120000", "10:02:00"),
             taskComplete(R"("b")", "120000", "10:03:00")}),
      false);
  // The second duration reaches back from 10:03:00 to 10:01:00, one minute into the first
  // interval. A plain sum would give 4m; the footer counts the union from 10:00:00 to 10:03:00, so
  // 3m.
  EXPECT_EQ(describeAll(data), (Strings{"notice.info:2m effective", "notice.info:3m effective"}));
}

TEST(CodexTurns, a_completion_of_another_turn_leaves_the_open_turn_open) {
  // The completion of turn 0 needs no start row: its time minus 5000 ms gives 10:00:15. The ids
  // differ, so turn 1 keeps both its start and its last activity.
  const auto data = parseCodexRollout(
      lines({taskStarted("1", "10:00:00"), activity("10:00:10"), taskComplete(R"("0")", "5000", "10:00:20")}), false);
  EXPECT_EQ(*data.worktimeIntervals, (std::vector{interval("10:00:15", "10:00:20", "codex-turn-0")}));
  EXPECT_EQ(data.openTurnStart, at("10:00:00"));
  EXPECT_EQ(data.openTurnLastActivity, at("10:00:10"));

  // A completion naming no turn closes the open one.
  const auto closed = parseCodexRollout(
      lines({taskStarted("1", "10:00:00"), activity("10:00:10"),
             event(R"({"type":"task_complete","duration_ms":20000})", "10:00:20")}),
      false);
  // The interval takes its id from the open turn, and 20000 ms back from 10:00:20 is 10:00:00.
  EXPECT_EQ(*closed.worktimeIntervals, (std::vector{interval("10:00:00", "10:00:20", "codex-turn-1")}));
  EXPECT_FALSE(closed.openTurnStart.has_value());
}

TEST(CodexTurns, rows_without_a_time_neither_open_turns_nor_get_footers) {
  // An empty clock gives a row without a time. The start is then ignored, so the completion, whose
  // duration is 0, has nothing to measure and only the message block remains.
  const auto unopened = parseCodexRollout(
      lines({taskStarted("1", ""), activity("10:00:10"), taskComplete("1", "0", "10:00:20")}), false);
  EXPECT_TRUE(unopened.worktimeIntervals->empty());
  EXPECT_TRUE(unopened.blocks->size() == 1);

  // The 5000 ms have no end time to count back from, so the interval runs to the last timed
  // activity, 10:00:30. The untimed message is shown but does not move that time. The turn is
  // closed all the same.
  const auto untimedEnd = parseCodexRollout(
      lines({taskStarted("1", "10:00:00"), activity("10:00:30"), event(R"({"type":"agent_message","message":"x"})", ""),
             taskComplete("1", "5000", "")}),
      false);
  EXPECT_EQ(*untimedEnd.worktimeIntervals, (std::vector{interval("10:00:00", "10:00:30", "codex-fallback-1")}));
  EXPECT_EQ(describeAll(untimedEnd), (Strings{"assistant[commentary]:working 10:00:30", "assistant:x"}));
  EXPECT_FALSE(untimedEnd.openTurnStart.has_value());
}

TEST(CodexTurns, an_aborted_turn_gets_its_interval_and_a_notice_but_no_footer) {
  const auto data = parseCodexRollout(
      lines({taskStarted("1", "10:00:00"), activity("10:00:30"),
             event(R"({"type":"turn_aborted","turn_id":"1","reason":"interrupted"})", "10:00:40")}),
      false);
  // An abort reports no duration, so the interval stops at the last activity, 10:00:30, and not at
  // the abort ten seconds later.
  EXPECT_EQ(*data.worktimeIntervals, (std::vector{interval("10:00:00", "10:00:30", "codex-fallback-1")}));
  EXPECT_EQ(describeAll(data),
            (Strings{"assistant[commentary]:working 10:00:30", "notice.interrupt:Turn aborted (interrupted)"}));
  EXPECT_FALSE(data.openTurnStart.has_value());
}

TEST(CodexTurns, an_open_turn_is_reported_with_its_last_activity) {
  const auto data = parseCodexRollout(
      lines({taskStarted("1", "10:00:00"), activity("10:00:30"), tokenCount(10, 0, "10:00:40"),
             row("session_meta", R"({"id":"s"})", "10:00:50")}),
      false);
  EXPECT_EQ(data.openTurnStart, at("10:00:00"));
  // The token count and the session_meta row come later but are no activity, so the time stays at
  // 10:00:30.
  EXPECT_EQ(data.openTurnLastActivity, at("10:00:30"));
}

// --- Joined block lists ------------------------------------------------------

ChatBlockPtr divider(std::string id, std::int64_t atMs, std::optional<std::int64_t> window,
                     std::optional<std::int64_t> before, std::optional<std::int64_t> after) {
  // Takes milliseconds instead of a clock string because the merge cases depend on gaps of around
  // one second.
  return std::make_shared<CodexCompactDividerBlock>(std::move(id), Instant::fromMillisecondsSinceEpoch(atMs), window,
                                                    before, after);
}

// The text is the same for each block, so in the merge cases only the id can decide whether a
// repeated one is dropped.
ChatBlockPtr user(std::string id) { return std::make_shared<UserTextBlock>(std::move(id), std::nullopt, "goal"); }

struct MergeCase {
  const char* name;
  ChatBlocks blocks;
  // Each entry is the block id followed by its description, which also shows which of two folded
  // dividers gave its id.
  Strings merged;
};

class CodexCompactMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(CodexCompactMerge, folds_the_same_compaction_and_drops_repeated_goals) {
  Strings merged;
  const ChatBlockList list = mergeCodexCompactDividers(GetParam().blocks);
  for (const auto& block : *list) {
    merged.push_back(block->id + " " + describe(*block));
  }
  EXPECT_EQ(merged, GetParam().merged);
}

constexpr std::int64_t kT = 1'772'359'200'000;
// The result of folding b into a: id, window 2 and the 1200 come from a, the 300 from b where b
// has one.
const std::string kFolded = "a divider.compact:Context compacted: 1200 → 300 tokens (window 2)";

// Two dividers fold when they are neighbours, both are Codex dividers, they lie at most 1000 whole
// milliseconds apart in either direction, and the second names the same window or none. A gap of
// 1000.9 ms still folds, 1100 ms does not. First and second go by list position, not by time. A
// second divider that names a window does not fold into one without. Repeats are dropped only for
// ids starting with codex-goal:, so a repeated "prompt" stays, and a dropped goal no longer
// separates the dividers around it.
INSTANTIATE_TEST_SUITE_P(
    Blocks, CodexCompactMerge,
    ::testing::Values(
        MergeCase{"same_compaction_900_ms_apart",
                  {divider("a", kT, 2, 1200, std::nullopt), divider("b", kT + 900, std::nullopt, std::nullopt, 300)},
                  {kFolded}},
        MergeCase{"later_first_and_same_window",
                  {divider("a", kT, 2, 1200, std::nullopt), divider("b", kT - 1000, 2, 5, 300)},
                  {kFolded}},
        MergeCase{"fraction_of_a_millisecond_past_a_second",
                  {divider("a", kT, 2, 1200, std::nullopt),
                   std::make_shared<CodexCompactDividerBlock>(
                       "b", Instant::fromMicrosecondsSinceEpoch(kT * 1000 + 1'000'900), std::nullopt, std::nullopt, 300)},
                  {kFolded}},
        MergeCase{"counts_of_the_earlier_kept_when_the_later_has_none",
                  {divider("a", kT, 2, 1200, 300), divider("b", kT + 10, std::nullopt, std::nullopt, std::nullopt)},
                  {kFolded}},
        MergeCase{"1100_ms_apart",
                  {divider("a", kT, 2, 1200, std::nullopt), divider("b", kT + 1100, std::nullopt, std::nullopt, 300)},
                  {"a divider.compact:Context compacted (window 2)", "b divider.compact:Context compacted"}},
        MergeCase{"earlier_without_window",
                  {divider("a", kT, std::nullopt, 1200, std::nullopt), divider("b", kT, 2, std::nullopt, 300)},
                  {"a divider.compact:Context compacted", "b divider.compact:Context compacted (window 2)"}},
        MergeCase{"other_window",
                  {divider("a", kT, 2, 1200, std::nullopt), divider("b", kT, 3, std::nullopt, 300)},
                  {"a divider.compact:Context compacted (window 2)", "b divider.compact:Context compacted (window 3)"}},
        MergeCase{"not_adjacent",
                  {divider("a", kT, 2, 1200, std::nullopt), user("u"), divider("b", kT, std::nullopt, std::nullopt, 300)},
                  {"a divider.compact:Context compacted (window 2)", "u user:goal", "b divider.compact:Context compacted"}},
        MergeCase{"plain_divider_is_no_codex_divider",
                  {std::make_shared<DividerBlock>("a", Instant::fromMillisecondsSinceEpoch(kT), DividerKind::compact,
                                                  "Context compacted (window 2)"),
                   divider("b", kT, std::nullopt, std::nullopt, 300)},
                  {"a divider.compact:Context compacted (window 2)", "b divider.compact:Context compacted"}},
        MergeCase{"repeated_goals",
                  {user("codex-goal:t:1"), user("codex-goal:t:2"), user("codex-goal:t:1"), user("prompt"),
                   user("prompt")},
                  {"codex-goal:t:1 user:goal", "codex-goal:t:2 user:goal", "prompt user:goal", "prompt user:goal"}},
        MergeCase{"a_dropped_goal_makes_dividers_adjacent",
                  {user("codex-goal:t:1"), divider("a", kT, 2, 1200, std::nullopt), user("codex-goal:t:1"),
                   divider("b", kT + 500, std::nullopt, std::nullopt, 300)},
                  {"codex-goal:t:1 user:goal", kFolded}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A recorded-style rollout --------------------------------------------------

TEST(CodexRolloutStory, a_turn_with_a_compaction_and_two_more) {
  const std::string text = transcript_fixtures::readFile(VESSA_TESTS_DIR + "/domain/chat/fixtures/codex_compaction.jsonl");
  // Stops at an empty fixture, before the comparisons below would all fail for that one reason.
  ASSERT_FALSE(text.empty());
  const auto data = parseCodexRollout(text, false);

  EXPECT_EQ(describeAll(data), (Strings{
                                   "user:Refactor the cart totals",
                                   "thinking[partial]:**Reading the cart module**",
                                   "divider.compact:Context compacted: 182500 → 24000 tokens (window 1)",
                                   "assistant:Totals now come from one function.",
                                   "notice.info:31s effective",
                                   "user:Now add tests",
                                   "assistant[commentary]:Adding tests.",
                                   "notice.info:6m from start · 41s effective",
                                   "user:And the docs",
                                   "thinking:Checking the fixtures",
                               }));
  // The two closed turns last 31 and 10 seconds, which is the 41s in the second footer. The third
  // turn is still open, so it has neither an interval nor a footer.
  EXPECT_EQ(*data.worktimeIntervals, (std::vector{interval("10:00:01", "10:00:32", "codex-turn-1"),
                                                  interval("10:05:00", "10:05:10", "codex-fallback-2")}));
  EXPECT_EQ(data.openTurnStart, at("10:10:00"));
  EXPECT_EQ(data.openTurnLastActivity, at("10:10:04"));
  EXPECT_EQ(data.usage, ChatUsage{25500});
  EXPECT_EQ(data.sessionId, "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
  EXPECT_EQ(data.cwd, "/home/dev/shop");
  EXPECT_EQ(data.gitBranch, "feature/cart");
  EXPECT_EQ(data.model, "gpt-5-codex");
  EXPECT_EQ(data.thinkingLevel, "high");
  EXPECT_EQ(data.sandboxPolicy, "workspace-write");
  EXPECT_EQ(data.approvalPolicy, "on-request");

  // The same rollout joined from two separately parsed parts: the compaction
  // written by both folds into one divider.
  const std::size_t cut = text.find("\n", text.find(R"("type":"compacted")")) + 1;
  // The cut falls right after the line of the compacted row, so the older part ends with that row.
  // The newer part has to be parsed first, because parsing the older one takes its carry.
  const auto newer = parseCodexRolloutSegment(text.substr(cut), true);
  const auto older = parseCodexRolloutSegment(text.substr(0, cut), false, std::nullopt, newer.carry);
  ChatBlocks joined(older.data.blocks->begin(), older.data.blocks->end());
  joined.insert(joined.end(), newer.data.blocks->begin(), newer.data.blocks->end());
  // The merge has to run on the joined list, since the two dividers become neighbours only there.
  // Of the 11 joined blocks 10 remain, as many as the whole parse gives, with the divider again at
  // index 2.
  const auto merged = mergeCodexCompactDividers(joined);
  EXPECT_EQ(joined.size(), 11u);
  ASSERT_EQ(merged->size(), 10u);
  EXPECT_EQ(describe(*merged->at(2)), "divider.compact:Context compacted: 182500 → 24000 tokens (window 1)");
}

}  // namespace
}  // namespace vessa
