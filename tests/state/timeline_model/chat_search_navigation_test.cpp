/*
 * Checks how a search hit in a chat is traced to a turn and how the view then moves to it. The
 * free functions come first: they turn blocks into searchable text, list the matching turns,
 * choose one by its snippet and cut the context around the query. The later tests drive a
 * TimelineSearch in sequence: findMatches, then carryOutJump, then cursor moves and publishing,
 * which yields nothing until the jump is carried out. The history tests call historyNeeded on its
 * own, without matches.
 */
#include "state/timeline_model/chat_search_navigation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/work_blocks.h"

namespace vessa {
namespace {

using test::noticeBlock;
using test::promptBlock;
using test::replyBlock;
using test::shellCall;

std::shared_ptr<UserTextBlock> prompt(std::string id, std::string text) {
  auto block = promptBlock(std::move(id));
  block->text = std::move(text);
  return block;
}

ChatTurn turn(ChatBlocks user, ChatBlocks work, ChatBlocks replies) {
  return ChatTurn{.userBlocks = std::move(user), .workBlocks = std::move(work), .replyBlocks = std::move(replies)};
}

SessionSearchJump jump(std::string query, std::string snippet = "", std::int64_t offset = 500) {
  return {.lineOffset = offset, .offset = offset, .query = std::move(query), .size = 10, .snippet = std::move(snippet)};
}

std::string repeat(std::string_view part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

// Three turns: a prompt and reply naming the parser, one whose only hit is in
// a shell call's output, and one without the word.
std::vector<ChatTurn> parserTurns() {
  // The word is in neither the prompt, the command nor the reply of t2, so a hit in that turn can
  // come from this output alone.
  auto call = shellCall("t2-call", "make check");
  call->output = "error in Parser.cpp line 4\nParser failed";
  return {
      turn({prompt("t1", "fix the parser")}, {}, {replyBlock("t1-reply", "The parser is fixed")}),
      turn({prompt("t2", "run the tests")}, {call}, {replyBlock("t2-reply", "one failure")}),
      turn({prompt("t3", "thanks")}, {}, {replyBlock("t3-reply", "you are welcome")}),
  };
}

// The result keeps a reference to `indices` and the raw `overrides` pointer, so both must outlive
// it. The last turn is t3, which never holds "parser", so the two turns that match are older ones.
// A key left out of the map stands for a turn without a list item.
MatchViewInputs viewWith(const std::map<std::string, int>& indices,
                         const std::map<std::string, WorkViewMode>* overrides = nullptr) {
  return {.overrides = overrides,
          .lastTurnKey = "t3",
          .newestTurnHasReplies = true,
          .detailedView = true,
          .indexOf = [&indices](const std::string& key) -> std::optional<int> {
            const auto found = indices.find(key);
            return found == indices.end() ? std::nullopt : std::optional<int>(found->second);
          }};
}

TEST(ChatSearchText, takes_every_searchable_value_of_each_block_lower_cased) {
  auto user = prompt("u", "Run It");
  user->commandOutput = "OUT";
  auto call = shellCall("c", "ls -la");
  call->title = "List";
  call->subtitle = "Sub";
  call->output = "Files";
  call->diffUnified = "+Line";
  call->inputSummary = "In";
  call->resultSummary = "Res";
  auto notice = noticeBlock("n");
  notice->text = "Notice";
  const auto divider = std::make_shared<DividerBlock>("d", std::nullopt, DividerKind::compact, "Compacted");
  struct Row {
    const char* name;
    ChatBlocks blocks;
    std::string expected;
  };
  // Every value ends in its own newline, so an unset command output still leaves an empty line:
  // "Hi" gives "hi\n\n". The expected strings thus fix the order of the fields as well as their
  // text.
  const Row rows[] = {
      {"prompt with its command output", {user}, "run it\nout\n"},
      {"prompt without output", {prompt("u2", "Hi")}, "hi\n\n"},
      {"tool call fields in order", {call}, "list\nsub\nls -la\nfiles\n+line\nin\nres\n"},
      {"reply and notice", {replyBlock("r", "Done"), notice}, "done\nnotice\n"},
      {"dividers add nothing", {divider}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(blocksSearchText(row.blocks), row.expected);
  }
  // Tabs, newlines and the no-break space fold into one space like ordinary blanks, and
  // lower-casing must reach past ASCII for Ü to become ü.
  EXPECT_EQ(flatSearchText("  Über\n\t Alles\u00a0 X  "), "über alles x");
}

TEST(ChatSearchMatches, count_each_turn_once_and_mark_a_hit_only_in_tool_output_as_work) {
  const auto matches = findSearchMatches(parserTurns(), jump("PARSER"));
  EXPECT_EQ(matches.matchKeys, (std::vector<std::string>{"t1", "t2"}));
  ASSERT_EQ(matches.turns.size(), 2u);
  EXPECT_EQ(matches.workMatches, (std::map<std::string, bool>{{"t1", false}, {"t2", true}}));
  // The prompt holds it in t1; in t2 the first list with a hit is the work.
  EXPECT_EQ(matches.matchBlockIds, (std::map<std::string, std::string>{{"t1", "t1"}, {"t2", "t2-call"}}));

  EXPECT_TRUE(findSearchMatches(parserTurns(), std::nullopt).empty());
  EXPECT_TRUE(findSearchMatches(parserTurns(), jump("lexer")).empty());
}

TEST(ChatSearchMatches, pick_the_turn_of_the_snippet_or_else_the_oldest) {
  const auto turns = findSearchMatches(parserTurns(), jump("parser")).turns;
  struct Row {
    const char* name;
    std::string snippet;
    std::int64_t expected;
  };
  // The expected cursor counts matching turns, not turns of the chat. Snippets are flattened
  // before they are looked up, so extra spaces and capitals do not matter. "Make\n check" lacks
  // the query and leaves nothing to cut around, so the whole text "make check" is searched for and
  // found in t2's call.
  const Row rows[] = {
      {"empty snippet", "   ", 0},
      {"snippet of the second match", "error in   PARSER.cpp line 4", 1},
      {"snippet found in no match", "a parser that is not here", 0},
      {"snippet without the query is used whole", "Make\n check", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(bestSearchCursor(turns, jump("parser", row.snippet)), row.expected);
  }
}

TEST(ChatSearchMatches, cut_snippets_and_contexts_in_utf16_units_around_the_query) {
  // Each emoji is two units: 30 of them fill the 60 units before the query.
  const std::string before = repeat("a", 10) + repeat("\U0001F600", 30);
  const std::string after = repeat("b", 80);
  const auto long_turn = turn({prompt("p", before + " NEEDLE " + after + "cut")}, {}, {});
  const auto context = matchContext(long_turn, "needle");
  // The space before the query takes one of the 60 units. Of the 59 left, 29 emojis use 58, and
  // the last would be half a surrogate pair, so it is dropped instead of splitting a character.
  // After the query, 80 units hold the space and 79 b's.
  EXPECT_EQ(context, repeat("\U0001F600", 29) + " needle " + repeat("b", 79));
  EXPECT_EQ(matchContext(long_turn, "absent"), "");

  const auto needle = snippetNeedle(jump("needle", repeat("x", 50) + "needle" + repeat("y", 100)));
  EXPECT_EQ(needle, repeat("x", 40) + "needle" + repeat("y", 80));
  // The key's order is query, offset, line offset, size, and a bar inside the query is not
  // escaped.
  EXPECT_EQ(searchJumpKey({.lineOffset = 7, .offset = 9, .query = "a|b", .size = 3}), "a|b|9|7|3");
}

TEST(TimelineSearchJump, expands_a_collapsed_work_hit_and_scrolls_it_into_view) {
  const auto hit = jump("parser", "error in parser.cpp");
  const std::map<std::string, int> indices{{"t1", 5}, {"t2", 3}};
  TimelineSearch search;
  search.findMatches(parserTurns(), hit);
  const auto step = search.carryOutJump(hit, false, false, std::nullopt, viewWith(indices));
  EXPECT_EQ(step.kind, JumpStep::Kind::navigate);
  // The snippet picks t2, cursor 1, instead of the oldest match. Its hit lies in work that no
  // override has opened, so the turn must be expanded before the hit can be seen.
  EXPECT_EQ(step.navigation, (MatchNavigation{.cursor = 1, .expandTurnKey = "t2", .scrollToIndex = 3}));
  EXPECT_EQ(search.jumpDoneKey(), searchJumpKey(hit));
  EXPECT_EQ(search.highlightQuery(hit), "parser");
  // Once carried out, a later build leaves the reader where they are.
  EXPECT_EQ(search.carryOutJump(hit, false, false, std::nullopt, viewWith(indices)).kind, JumpStep::Kind::none);

  // The search bar moves back to the first match: animated, no expansion
  // for a prompt hit, and a rebuild for the new cursor.
  ASSERT_EQ(search.cursorMoveFrom(0), 0);
  EXPECT_EQ(search.navigateToMatch(0, false, viewWith(indices)),
            (MatchNavigation{.cursor = 0, .rebuild = true, .scrollToIndex = 5, .animate = true}));

  // Work the user already expanded is not expanded again.
  const std::map<std::string, WorkViewMode> expanded{{"t2", WorkViewMode::all()}};
  EXPECT_EQ(search.navigateToMatch(1, false, viewWith(indices, &expanded))->expandTurnKey, std::nullopt);
}

TEST(TimelineSearchJump, bounds_the_cursor_and_publishes_each_record_once) {
  const auto hit = jump("parser");
  const std::map<std::string, int> indices{{"t1", 5}, {"t2", 3}};
  TimelineSearch search;
  search.findMatches(parserTurns(), hit);
  EXPECT_EQ(search.navToPublish(hit), std::nullopt);
  search.carryOutJump(hit, false, false, std::nullopt, viewWith(indices));
  // Two matches allow cursors 0 and 1, so 7 is pulled down to 1 and -3 raised to 0. The last pair
  // leaves the cursor on t2, which the context checked below depends on.
  for (const auto& [asked, bounded] : {std::pair{7, 1}, std::pair{-3, 0}, std::pair{1, 1}}) {
    EXPECT_EQ(search.navigateToMatch(asked, false, viewWith(indices))->cursor, bounded);
    EXPECT_EQ(search.navToPublish(hit)->cursor, bounded);
  }
  const auto nav = *search.navToPublish(hit);
  EXPECT_EQ(nav.total, 2);
  // The values are joined in the order user, work, reply. "make check" appears twice because the
  // call holds it in two searchable fields. Only 45 units precede the first "parser", so the front
  // is not cut.
  EXPECT_EQ(nav.context, "run the tests make check make check error in parser.cpp line 4 parser failed one failure");
  EXPECT_TRUE(search.publishSearchNav(nav));
  EXPECT_FALSE(search.publishSearchNav(nav));

  // The jump is cleared: its keys and last record go.
  search.findMatches(parserTurns(), std::nullopt);
  EXPECT_EQ(search.jumpDoneKey(), std::nullopt);
  EXPECT_EQ(search.lastPublishedNav(), std::nullopt);
  EXPECT_EQ(search.navigateToMatch(0, false, viewWith(indices)), std::nullopt);
}

TEST(TimelineSearchJump, waits_for_loading_history_and_for_the_match_to_have_an_item) {
  const auto hit = jump("parser", "the parser is fixed");
  std::map<std::string, int> indices;
  TimelineSearch search;
  search.findMatches(parserTurns(), hit);
  EXPECT_EQ(search.carryOutJump(hit, true, true, 0, viewWith(indices)).kind, JumpStep::Kind::none);

  // No item yet: the turn is expanded and the jump tried at the next build.
  auto step = search.carryOutJump(hit, false, true, 0, viewWith(indices));
  // t1 is not a work match, yet it is expanded, because a missing list index is reason enough.
  // Without an index to scroll to, the jump must stay open, or the match would never be brought
  // into view.
  EXPECT_EQ(step.navigation, (MatchNavigation{.cursor = 0, .expandTurnKey = "t1"}));
  EXPECT_EQ(search.jumpDoneKey(), std::nullopt);
  indices["t1"] = 4;
  step = search.carryOutJump(hit, false, true, 0, viewWith(indices));
  EXPECT_EQ(step.navigation, (MatchNavigation{.cursor = 0, .scrollToIndex = 4}));
  EXPECT_EQ(search.jumpDoneKey(), searchJumpKey(hit));
}

TEST(TimelineSearchJump, without_a_match_ends_at_the_oldest_item_once_the_offset_is_loaded) {
  struct Row {
    const char* name;
    bool headTruncated;
    std::optional<std::int64_t> headOffset;
    JumpStep::Kind expected;
  };
  // With no matching turn, the jump ends only once offset 500 is known to be loaded. A head at 400
  // lies before it, so the hit's place is covered; a head at 900 lies after it, so earlier history
  // may still bring the match. An unknown head counts as not loaded.
  const Row rows[] = {
      {"history complete", false, std::nullopt, JumpStep::Kind::scrollToTopItem},
      {"hit before the loaded head", true, 900, JumpStep::Kind::none},
      {"hit inside the loaded history", true, 400, JumpStep::Kind::scrollToTopItem},
      {"head offset unknown", true, std::nullopt, JumpStep::Kind::none},
  };
  const std::map<std::string, int> indices;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto hit = jump("lexer", "", 500);
    TimelineSearch search;
    search.findMatches(parserTurns(), hit);
    const auto step = search.carryOutJump(hit, false, row.headTruncated, row.headOffset, viewWith(indices));
    EXPECT_EQ(step.kind, row.expected);
    EXPECT_EQ(search.jumpDoneKey().has_value(), row.expected != JumpStep::Kind::none);
    if (step.kind == JumpStep::Kind::scrollToTopItem) {
      EXPECT_TRUE(step.navigation.animate);
    }
  }
}

TEST(TimelineSearchHistory, asks_once_per_jump_for_history_before_the_window) {
  struct Row {
    const char* name;
    JumpHistoryInputs data;
    std::optional<JumpHistoryNeed> expected;
  };
  // The target is the line offset 120, not the offset 150. A head offset of 800 lies past it, so
  // history is missing even though the window starts at 100. Without a head offset the window
  // start decides: 700 asks, 100 does not.
  const Row rows[] = {
      {"before the head offset", {.hasMore = true, .headOffset = 800, .windowStart = 100, .generation = 3},
       JumpHistoryNeed{.targetOffset = 120, .headOffset = 800, .generation = 3}},
      {"before the window start", {.hasMore = true, .windowStart = 700, .generation = 3},
       JumpHistoryNeed{.targetOffset = 120, .generation = 3}},
      {"inside the window", {.hasMore = true, .windowStart = 100, .generation = 3}, std::nullopt},
      {"no more history", {.hasMore = false, .windowStart = 700}, std::nullopt},
      {"window start unknown", {.hasMore = true}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TimelineSearch search;
    const SessionSearchJump hit{.lineOffset = 120, .offset = 150, .query = "parser"};
    EXPECT_EQ(search.historyNeeded(hit, row.data), row.expected);
    EXPECT_EQ(search.historyNeeded(hit, row.data), std::nullopt);
  }
  TimelineSearch search;
  const JumpHistoryInputs data{.hasMore = true, .windowStart = 700};
  EXPECT_EQ(search.historyNeeded({.lineOffset = -5, .offset = 9, .query = "a"}, data)->targetOffset, 0);
  EXPECT_TRUE(search.historyNeeded({.lineOffset = 5, .offset = 9, .query = "a"}, data)) << "a new hit starts over";

  const JumpHistoryNeed known{.targetOffset = 0, .headOffset = 800, .generation = 3};
  // Loading down to the target takes both a known head offset and segments of the same generation.
  // If either condition fails, the chat is invalidated instead of extended.
  EXPECT_EQ(jumpHistoryAction(known, 3), JumpHistoryAction::ensureCoveredDownTo);
  EXPECT_EQ(jumpHistoryAction(known, 2), JumpHistoryAction::invalidateChat);
  EXPECT_EQ(jumpHistoryAction(known, std::nullopt), JumpHistoryAction::invalidateChat);
  EXPECT_EQ(jumpHistoryAction({.generation = 3}, 3), JumpHistoryAction::invalidateChat);
}

}  // namespace
}  // namespace vessa
