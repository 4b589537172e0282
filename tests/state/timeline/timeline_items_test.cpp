/*
 * Checks how assembleTimelineItems turns a flat list of chat blocks into list items, along with
 * the small functions that pick banners, signatures, times and the cache status. Test chats are
 * built from block helpers, wrapped into assembly inputs and passed in with a TimelineTurnMemory,
 * which the assembly both reads and updates. Where a test reuses one memory, the order of its
 * builds is therefore part of what it checks. Items are stored bottom to top, so index 0 is the
 * lowest one, and keysTopDown reverses them for comparison.
 */
#include "state/timeline/timeline_items.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "l10n/gen/app_localizations.h"
#include "state/work_runs/work_summary_texts.h"
#include "support/fixture_chat_texts.h"
#include "support/work_blocks.h"
#include "test_paths.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

using test::noteBlock;
using test::promptBlock;
using test::replyBlock;
using test::toolCall;

// Noon of a day in December, local time.
Instant day(int dayOfMonth, int hour = 12) {
  // The constant stands for day 21 at hour 12, and other days and hours are offsets from it in
  // seconds. For example, day(20, 9) lies 86400 + 10800 = 97200 seconds before it.
  return Instant::fromSecondsSinceEpoch(1766318400 + (dayOfMonth - 21) * 86400 + (hour - 12) * 3600);
}

template <class Block>
ChatBlockPtr at(std::shared_ptr<Block> block, std::optional<Instant> time) {
  block->createdAt = time;
  return block;
}

// A turn of a prompt, `work` read calls and a reply, ids prefixed by `id`.
ChatBlocks turnBlocks(const std::string& id, int work, std::optional<Instant> time = std::nullopt) {
  // The time goes on the prompt alone. Prompt and reply come on top of the calls, so work = 3
  // makes five blocks: id, id-c1, id-c2, id-c3 and id-r.
  ChatBlocks blocks{at(promptBlock(id), time)};
  for (int n = 1; n <= work; ++n) blocks.push_back(toolCall(id + "-c" + std::to_string(n), ToolKind::fileRead, "Read"));
  blocks.push_back(replyBlock(id + "-r"));
  return blocks;
}

std::shared_ptr<const ChatSessionData> chatOf(std::vector<ChatBlocks> turns) {
  ChatBlocks all;
  // The borders between the turns are lost in the flat list, so the assembly has to find the turns
  // again from the blocks.
  for (auto& turn : turns) all.insert(all.end(), turn.begin(), turn.end());
  ChatSessionData data;
  data.sessionId = "s1";
  data.blocks = makeChatBlockList(std::move(all));
  return std::make_shared<const ChatSessionData>(std::move(data));
}

TimelineAssemblyInputs inputsFor(std::shared_ptr<const ChatSessionData> data) {
  TimelineAssemblyInputs inputs;
  inputs.data = std::move(data);
  inputs.texts = workSummaryTextsOf(*test::english);
  return inputs;
}

// Keys top to bottom, the way the list shows them.
std::vector<std::string> keysTopDown(const TimelineItems& items) {
  std::vector<std::string> keys;
  for (auto it = items.items.rbegin(); it != items.items.rend(); ++it) keys.push_back(it->key);
  return keys;
}

// The reference points into `items` and ends with it. An unknown key throws, which fails the test
// with the key in the message instead of reading an empty optional.
const TimelineItem& itemOf(const TimelineItems& items, const std::string& key) {
  const auto index = items.indexOf(key);
  if (!index) throw std::logic_error("no item " + key);
  return items.items[*index];
}

TEST(TimelineItems, an_older_turn_is_one_item_below_five_blocks_and_split_from_five) {
  struct Case {
    int work;
    TimelineItemKind expected;
  };
  // Prompt and reply plus the work: 4 and 5 blocks.
  for (const Case& c : {Case{2, TimelineItemKind::turn}, Case{3, TimelineItemKind::turnRow}}) {
    SCOPED_TRACE(c.work);
    // A new memory per case keeps the layout chosen for "old" in the first case from being reused
    // in the second, where the same key must come out split.
    TimelineTurnMemory memory;
    const auto items = assembleTimelineItems(inputsFor(chatOf({turnBlocks("old", c.work), turnBlocks("new", 0)})), memory);
    EXPECT_EQ(itemOf(items, "old").kind, c.expected);
    EXPECT_EQ(itemOf(items, "new").kind, TimelineItemKind::turnRow) << "the newest turn is always split";
    EXPECT_EQ(items.indexByTurnKey.at("old"), *items.indexOf("old"));
  }
}

TEST(TimelineItems, a_turn_keeps_its_first_layout_while_it_stays_and_loses_it_when_gone) {
  // One memory runs through three builds: a alone, a with b, then b with c. Each turn is the
  // newest when first seen and so is split, and that choice holds later although two blocks would
  // make an older turn a single item.
  TimelineTurnMemory memory;
  assembleTimelineItems(inputsFor(chatOf({turnBlocks("a", 0)})), memory);
  auto items = assembleTimelineItems(inputsFor(chatOf({turnBlocks("a", 0), turnBlocks("b", 0)})), memory);
  EXPECT_EQ(itemOf(items, "a").kind, TimelineItemKind::turnRow) << "split while newest, still split when older";
  EXPECT_EQ(itemOf(items, "a").newest, false);
  EXPECT_EQ(itemOf(items, "b").newest, true);

  items = assembleTimelineItems(inputsFor(chatOf({turnBlocks("b", 0), turnBlocks("c", 0)})), memory);
  EXPECT_FALSE(memory.singleItemTurns.contains("a"));
  EXPECT_FALSE(memory.workRunStates.contains("a"));
  EXPECT_EQ(itemOf(items, "b").kind, TimelineItemKind::turnRow);
  // The two entries are b and c. Both are split, so the map records the decision for split turns
  // too, not just for single items.
  EXPECT_EQ(memory.singleItemTurns.size(), 2u);
}

TEST(TimelineItems, a_split_turn_stacks_its_rows_under_the_turn_key_with_padding_at_its_ends) {
  TimelineTurnMemory memory;
  // Prompt, gap, header and final reply give four rows. Rows after the first are keyed by the turn
  // key, " :: " and an id of their own.
  const auto items = assembleTimelineItems(inputsFor(chatOf({turnBlocks("p1", 1)})), memory);
  // The first row is on top and carries the turn key; the finished turn's
  // work is folded under its header.
  EXPECT_EQ(keysTopDown(items),
            (std::vector<std::string>{"p1", "p1 :: prompt-gap", "p1 :: work-header", "p1 :: final:p1-r"}));
  // Items run bottom to top while rowIndex counts top to bottom, so the last item holds row 0 and
  // the first item row 3.
  const auto& top = items.items.back();
  const auto& bottom = items.items.front();
  EXPECT_TRUE(top.firstRow && !top.lastRow);
  EXPECT_TRUE(bottom.lastRow && !bottom.firstRow);
  EXPECT_EQ(top.rowIndex, 0u);
  EXPECT_EQ(bottom.rowIndex, bottom.rows->plan.rows.size() - 1);
  EXPECT_EQ(top.rows, bottom.rows) << "rows of one turn share one plan";
}

TEST(TimelineItems, a_split_turn_without_rows_is_one_zero_size_item_under_its_key) {
  TimelineTurnMemory memory;
  auto inputs = inputsFor(chatOf({turnBlocks("p1", 0)}));
  // Default section inputs hold an empty turn, so no row is planned. The turn still gets an item,
  // or a lookup by its key would find nothing.
  inputs.turnSectionInputs = [](const TimelineTurnContext&) { return TurnSectionInputs{}; };
  const auto items = assembleTimelineItems(inputs, memory);
  ASSERT_EQ(keysTopDown(items), std::vector<std::string>{"p1"});
  EXPECT_EQ(items.items[0].kind, TimelineItemKind::emptyTurn);
  EXPECT_EQ(items.indexByTurnKey.at("p1"), 0u);
}

TEST(TimelineItems, date_separators_stand_above_the_oldest_timed_turn_and_each_new_day) {
  struct Case {
    const char* name;
    std::vector<std::optional<Instant>> times;
    std::vector<std::string> expected;
  };
  // A timed turn gets a separator unless the turn directly before it has the same day. In "untimed
  // between" the third turn shares its day with the first and still gets date-t2, because the
  // untimed t1 stands between them.
  const std::vector<Case> cases = {
      {"same day", {day(20, 9), day(20, 18)}, {"date-t0", "t0", "t1"}},
      {"next day", {day(20), day(21)}, {"date-t0", "t0", "date-t1", "t1"}},
      {"untimed first", {std::nullopt, day(21)}, {"t0", "date-t1", "t1"}},
      {"untimed between", {day(20), std::nullopt, day(20)}, {"date-t0", "t0", "t1", "date-t2", "t2"}},
      {"no times", {std::nullopt, std::nullopt}, {"t0", "t1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ChatBlocks> turns;
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      // Two blocks per turn: an older turn is then one item.
      const std::string id = "t" + std::to_string(i);
      turns.push_back({at(promptBlock(id), c.times[i]), replyBlock(id + "-r")});
    }
    // The newest turn comes in rows; only its key matters here.
    TimelineTurnMemory memory;
    auto keys = keysTopDown(assembleTimelineItems(inputsFor(chatOf(turns)), memory));
    const std::string newest = "t" + std::to_string(c.times.size() - 1);
    // The newest turn's first row has the bare turn key and stays. Its other rows start with that
    // key and " :: " and are removed, which leaves one key per turn.
    std::erase_if(keys, [&](const std::string& key) { return key.starts_with(newest + " :: "); });
    EXPECT_EQ(keys, c.expected);
  }
}

TEST(TimelineItems, turn_and_segment_times_come_from_the_first_timed_block) {
  ChatTurn turn;
  turn.userBlocks = {promptBlock("p")};
  // Prompts, work and replies are searched in that order, and the first block with a time decides.
  // The prompt has none and the work says day 20, so the reply's earlier day 19 is not used.
  turn.workBlocks = {at(toolCall("c", ToolKind::shell), day(20))};
  turn.replyBlocks = {at(replyBlock("r"), day(19))};
  EXPECT_EQ(turnTime(turn), day(20)) << "the work before the replies";
  EXPECT_EQ(turnTime(ChatTurn{}), std::nullopt);

  PromptSegment segment;
  segment.turns = {ChatTurn{}, turn};
  EXPECT_EQ(segmentTime(segment), day(20));
}

TEST(TimelineItems, the_bubble_view_shows_one_item_per_prompt_segment) {
  ChatBlocks second{at(promptBlock("p2"), day(21)), noteBlock("n2")};
  // The third turn has no prompt, so it joins the segment begun by p2 and is known by its reply id
  // r3. Three turns thus give two segments, each keyed by "seg-" and the key of its first turn.
  ChatBlocks third{std::make_shared<TurnBoundaryBlock>("b", std::nullopt), replyBlock("r3")};
  auto inputs = inputsFor(chatOf({{at(promptBlock("p1"), day(20)), replyBlock("r1")}, second, third}));
  inputs.bubbleView = true;
  TimelineTurnMemory memory;
  const auto items = assembleTimelineItems(inputs, memory);
  EXPECT_EQ(keysTopDown(items), (std::vector<std::string>{"date-seg-p1", "seg-p1", "date-seg-p2", "seg-p2"}));
  EXPECT_EQ(itemOf(items, "seg-p2").segmentIndex, 1u);
  EXPECT_TRUE(itemOf(items, "seg-p2").newest);
  EXPECT_EQ(items.indexByTurnKey.at("r3"), *items.indexOf("seg-p2")) << "every turn of the segment leads to it";
  EXPECT_TRUE(memory.singleItemTurns.empty());
}

TEST(TimelineItems, live_items_fill_the_bottom_questions_lowest_then_texts_then_outbox) {
  auto inputs = inputsFor(chatOf({{promptBlock("p1")}}));
  // The first block's own id is "live-question" and gives the bare card key, while q2 is appended
  // to it. Position does not decide this: a lone question q1 in a later test gets
  // live-question-card:q1.
  inputs.liveQuestionBlocks = {toolCall("live-question", ToolKind::question), toolCall("q2", ToolKind::question)};
  inputs.liveTexts = {{.sessionId = "s1", .promptId = "x", .messageId = "m1", .text = "a"},
                      {.sessionId = "s1", .promptId = "x", .messageId = "m2", .text = "b"}};
  inputs.outboxAttemptIds = {"o1", "o2"};
  inputs.presenceSlot = TimelineItemKind::presenceRow;
  TimelineTurnMemory memory;
  const auto items = assembleTimelineItems(inputs, memory);
  std::vector<std::string> bottomUp;
  // Both bounds are needed, so that a list shorter than six ends in a failed comparison and not in
  // a read past its end.
  for (std::size_t i = 0; i < 6 && i < items.items.size(); ++i) bottomUp.push_back(items.items[i].key);
  EXPECT_EQ(bottomUp, (std::vector<std::string>{"live-question-card", "live-question-card:q2", "live-text-m2",
                                                "live-text-m1", "outbox-o2", "outbox-o1"}))
      << "no presence row while a question runs";

  inputs.liveQuestionBlocks.clear();
  const auto without = assembleTimelineItems(inputs, memory);
  EXPECT_EQ(without.items[0].key, "agent-presence-row");
  inputs.presenceSlot = TimelineItemKind::compactingIndicator;
  EXPECT_EQ(assembleTimelineItems(inputs, memory).items[0].key, "compacting-indicator");
}

TEST(TimelineItems, a_live_text_key_anchors_to_the_turn_that_took_its_prompt) {
  // t2 is a lone prompt block, neither the newest turn nor long enough to be split by size. Its
  // split rows therefore come from being the target of the live text, whose promptId it shares.
  auto inputs = inputsFor(chatOf({turnBlocks("t1", 0), {promptBlock("t2", "prompt-2")}, turnBlocks("t3", 0)}));
  inputs.liveTexts = {{.sessionId = "s1", .promptId = "prompt-2", .messageId = "m1", .text = "partial"}};
  TimelineTurnMemory memory;
  const auto items = assembleTimelineItems(inputs, memory);
  // The link is written while the live text exists. The next build no longer gets that text, so
  // the memory is what leads the old key to t2 once the card is gone.
  EXPECT_EQ(memory.liveContinuity.at("live-text-m1"), "t2");
  EXPECT_EQ(itemOf(items, "t2").kind, TimelineItemKind::turnRow) << "a continuity target is split";
  EXPECT_EQ(items.anchorIndexOf("live-text-m1"), items.indexOf("live-text-m1")) << "the card's own entry stays";

  inputs.liveTexts.clear();
  const auto replaced = assembleTimelineItems(inputs, memory);
  EXPECT_EQ(replaced.indexOf("live-text-m1"), std::nullopt);
  EXPECT_EQ(replaced.anchorIndexOf("live-text-m1"), replaced.indexOf("t2"));
  EXPECT_EQ(replaced.keyAt(replaced.items.size()), std::nullopt);
}

TEST(TimelineItems, the_head_banner_follows_loading_and_earlier_history) {
  struct Case {
    bool loadingEarlier;
    bool hasMore;
    bool verified;
    std::optional<std::int64_t> headOffset;
    TimelineHeadBanner expected;
  };
  // A load in progress comes first. Without one a banner needs hasMore, so the last row shows none
  // despite offset 5. Verified data is then judged by its offset: 1 gives the banner, 0 or no
  // offset gives none. Unverified data without an offset gets it too.
  const std::vector<Case> cases = {
      {true, true, true, 0, TimelineHeadBanner::loadingEarlier},
      {false, true, false, std::nullopt, TimelineHeadBanner::headTruncated},
      {false, true, true, 0, TimelineHeadBanner::none},
      {false, true, true, std::nullopt, TimelineHeadBanner::none},
      {false, true, true, 1, TimelineHeadBanner::headTruncated},
      {false, false, false, 5, TimelineHeadBanner::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.loadingEarlier << c.hasMore << c.verified << c.headOffset.value_or(-1));
    EXPECT_EQ(timelineHeadBanner(c.loadingEarlier, c.hasMore, c.verified, c.headOffset), c.expected);
  }

  ChatSessionData data = *chatOf({{promptBlock("p1")}});
  data.hasMore = true;
  auto inputs = inputsFor(std::make_shared<const ChatSessionData>(data));
  TimelineTurnMemory memory;
  EXPECT_EQ(keysTopDown(assembleTimelineItems(inputs, memory)).front(), "head-truncated-banner");
  inputs.loadingEarlier = true;
  EXPECT_EQ(keysTopDown(assembleTimelineItems(inputs, memory)).front(), "loading-earlier-banner");
}

TEST(TimelineItems, a_chat_without_turns_shows_the_live_cards_or_a_hint) {
  struct Case {
    bool questions;
    bool texts;
    bool reaching;
    TimelineNoTurnView expected;
  };
  // One question or one text is enough for the live cards, and they win over the reaching
  // placeholder.
  for (const Case& c : {Case{false, false, false, TimelineNoTurnView::emptyHint},
                        Case{false, false, true, TimelineNoTurnView::reachingPlaceholder},
                        Case{true, false, true, TimelineNoTurnView::liveItems},
                        Case{false, true, false, TimelineNoTurnView::liveItems}}) {
    EXPECT_EQ(timelineNoTurnView(c.questions, c.texts, c.reaching), c.expected);
  }

  // A boundary block alone forms no turn. hasMore is set as well, since it would bring the head
  // banner in a chat with turns.
  auto inputs = inputsFor(chatOf({{std::make_shared<TurnBoundaryBlock>("b1", std::nullopt)}}));
  inputs.data = std::make_shared<const ChatSessionData>(inputs.data->copyWith({.hasMore = true}));
  TimelineTurnMemory memory;
  auto items = assembleTimelineItems(inputs, memory);
  EXPECT_EQ(items.noTurnView, TimelineNoTurnView::emptyHint);
  EXPECT_TRUE(items.items.empty()) << "no banner without turns";

  inputs.liveQuestionBlocks = {toolCall("q1", ToolKind::question)};
  inputs.liveTexts = {{.sessionId = "s1", .promptId = "x", .messageId = "m1", .text = "a"}};
  inputs.presenceSlot = TimelineItemKind::presenceRow;
  items = assembleTimelineItems(inputs, memory);
  EXPECT_EQ(items.noTurnView, TimelineNoTurnView::liveItems);
  EXPECT_EQ(keysTopDown(items), (std::vector<std::string>{"live-text-m1", "live-question-card:q1"}));
}

TEST(TimelineItems, the_signature_measures_the_last_block_by_its_kind) {
  // Three parts add up for this call: 5 characters of output, 2 of summary and 3 questions give
  // c1:10, so growth in one of them changes the signature.
  auto call = toolCall("c1", ToolKind::question);
  call->output = "12345";
  call->resultSummary = "ab";
  call->questions = std::vector<QuestionItem>(3);
  auto thinking = std::make_shared<ThinkingBlock>("k1", std::nullopt, "");
  struct Case {
    ChatBlocks blocks;
    std::string expected;
  };
  // The last block alone is measured: with p1 before r1 the result is r1:4, the length of "four".
  // A divider counts 0 despite its label.
  const std::vector<Case> cases = {
      {{}, "0"},
      {{promptBlock("p1")}, "p1:6"},
      {{promptBlock("p1"), replyBlock("r1", "four")}, "r1:4"},
      {{call}, "c1:10"},
      {{toolCall("c2", ToolKind::shell)}, "c2:0"},
      {{thinking}, "k1:0"},
      {{std::make_shared<DividerBlock>("d1", std::nullopt, DividerKind::compact, "label")}, "d1:0"},
  };
  for (const Case& c : cases) {
    ChatSessionData data;
    data.blocks = makeChatBlockList(c.blocks);
    EXPECT_EQ(timelineSig(data), c.expected);
  }
  ChatSessionData data;
  data.blocks = makeChatBlockList({replyBlock("r1", "hi")});
  // Bars join the block signature, the live text's id and length, and the question's id, which has
  // no length.
  EXPECT_EQ(timelineActivitySig(data, {{.messageId = "m1", .text = "abc"}}, {toolCall("q1", ToolKind::question)}),
            "r1:2|m1:3|q1");
}

TEST(TimelineItems, only_a_changed_signature_after_the_first_build_is_unseen_activity) {
  // The memory keeps the signature of the previous build, so each build here is the baseline for
  // the next. A change is reported once, and repeating the same inputs clears the flag.
  TimelineTurnMemory memory;
  auto inputs = inputsFor(chatOf({}));
  auto items = assembleTimelineItems(inputs, memory);
  EXPECT_EQ(items.activitySig, "0");
  EXPECT_FALSE(items.activityChanged) << "the first build has nothing to compare with";
  EXPECT_FALSE(assembleTimelineItems(inputs, memory).activityChanged);

  inputs.data = chatOf({{promptBlock("p1")}});
  EXPECT_TRUE(assembleTimelineItems(inputs, memory).activityChanged);
  inputs.liveTexts = {{.messageId = "m1", .text = "a"}};
  EXPECT_TRUE(assembleTimelineItems(inputs, memory).activityChanged) << "live text grows the signature";
  EXPECT_FALSE(assembleTimelineItems(inputs, memory).activityChanged);
}

TEST(TimelineItems, the_cache_status_is_checking_until_verified_and_offline_without_a_link) {
  struct Case {
    bool checking;
    std::optional<ConnPhase> phase;
    bool verified;
    ChatCacheStatus expected;
  };
  // Verified data, or no checking at all, settles the status whatever the connection does.
  // Otherwise reconnecting, gaveUp and policyBlocked read as offline, while connected, idle and an
  // unknown phase still count as checking.
  const std::vector<Case> cases = {
      {false, ConnPhase::gaveUp, false, ChatCacheStatus::verified},
      {true, ConnPhase::gaveUp, true, ChatCacheStatus::verified},
      {true, ConnPhase::reconnecting, false, ChatCacheStatus::offlineCached},
      {true, ConnPhase::gaveUp, false, ChatCacheStatus::offlineCached},
      {true, ConnPhase::policyBlocked, false, ChatCacheStatus::offlineCached},
      {true, ConnPhase::connected, false, ChatCacheStatus::checking},
      {true, ConnPhase::idle, false, ChatCacheStatus::checking},
      {true, std::nullopt, false, ChatCacheStatus::checking},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.checking << (c.phase ? connPhaseName(*c.phase) : "none") << c.verified);
    EXPECT_EQ(resolveChatCacheStatus(c.checking, c.phase, c.verified), c.expected);
  }
}

TEST(TimelineItems, a_search_match_in_folded_work_unfolds_its_run_and_is_the_turns_index) {
  auto inputs = inputsFor(chatOf({turnBlocks("t1", 6), turnBlocks("t2", 0)}));
  // Opens the work of the turns. By default a finished turn's work is folded under its header, and
  // then no call would have a row to look for.
  inputs.turnSectionInputs = [](const TimelineTurnContext& context) {
    TurnSectionInputs section;
    section.turn = *context.turn;
    section.isLast = context.isLast;
    section.workView = WorkViewMode::all();
    return section;
  };
  TimelineTurnMemory memory;
  auto items = assembleTimelineItems(inputs, memory);
  ASSERT_EQ(itemOf(items, "t1").kind, TimelineItemKind::turnRow);
  EXPECT_EQ(items.indexOf("t1 :: work:t1-c3"), std::nullopt) << "the run folds the middle calls";

  // Maps a turn key to the id of its matching block. The turn's index then moves from its first
  // row to the row of that block.
  inputs.searchMatchBlockByTurnKey = {{"t1", "t1-c3"}};
  items = assembleTimelineItems(inputs, memory);
  ASSERT_TRUE(items.indexOf("t1 :: work:t1-c3"));
  EXPECT_EQ(items.indexByTurnKey.at("t1"), *items.indexOf("t1 :: work:t1-c3"));

  // With a new memory, nothing kept from the build above can account for the unfolded row.
  TimelineTurnMemory fresh;
  auto fromTurns = inputs;
  fromTurns.searchMatchBlockByTurnKey.clear();
  fromTurns.searchMatchBlocksOf = [](const std::vector<ChatTurn>& turns) {
    return std::map<std::string, std::string>{{turnKey(turns.front()), "t1-c3"}};
  };
  EXPECT_EQ(assembleTimelineItems(fromTurns, fresh).indexByTurnKey.at("t1"), items.indexByTurnKey.at("t1"))
      << "matches found over the build's own turns";

  // When no row holds the match, the turn gets no index at all, not that of its first row. Readers
  // of indexByTurnKey must allow for an absent key during a search.
  inputs.searchMatchBlockByTurnKey = {{"t1", "elsewhere"}};
  items = assembleTimelineItems(inputs, memory);
  EXPECT_FALSE(items.indexByTurnKey.contains("t1")) << "no row showed the match";
}

TEST(TimelineItems, marks_time_each_step_and_the_whole_build_also_when_it_throws) {
  std::vector<std::pair<std::string, bool>> marks;
  auto inputs = inputsFor(chatOf({turnBlocks("t1", 0)}));
  inputs.recordMark = [&](const std::string& name, Duration elapsed, bool failed) {
    EXPECT_GE(elapsed.count(), 0);
    marks.emplace_back(name, failed);
  };
  TimelineTurnMemory memory;
  assembleTimelineItems(inputs, memory);
  using Marks = std::vector<std::pair<std::string, bool>>;
  // A step is marked when it ends, so the whole build, which starts first, comes last.
  EXPECT_EQ(marks, (Marks{{"chat.group_turns", false},
                          {"chat.work_facts", false},
                          {"chat.detailed_items", false},
                          {"chat.timeline_build", false}}));

  marks.clear();
  inputs.bubbleView = true;
  assembleTimelineItems(inputs, memory);
  // Steps the bubble view skips leave no mark at all, not one with zero time.
  EXPECT_EQ(marks, (Marks{{"chat.group_turns", false}, {"chat.timeline_build", false}}));

  marks.clear();
  inputs.bubbleView = false;
  // Throws from inside the build, which must still mark itself as failed and let the exception
  // through to its caller.
  inputs.turnSectionInputs = [](const TimelineTurnContext&) -> TurnSectionInputs {
    throw std::runtime_error("section failed");
  };
  TimelineTurnMemory fresh;
  EXPECT_THROW(assembleTimelineItems(inputs, fresh), std::runtime_error);
  // Ends the test when nothing was recorded, as back() on an empty vector is undefined.
  ASSERT_FALSE(marks.empty());
  EXPECT_EQ(marks.back(), (std::pair<std::string, bool>{"chat.timeline_build", true}));
}

TEST(TimelineItems, every_recorded_transcript_gives_unique_keys_and_an_index_for_each_turn) {
  const auto fixtures = test::fixtureChatBlocks(VESSA_TRANSCRIPT_FIXTURES_DIR);
  if (fixtures.empty()) GTEST_SKIP() << "no recorded transcripts beside the checkout";
  for (const auto& [source, blocks] : fixtures) {
    SCOPED_TRACE(source);
    ChatSessionData data;
    data.blocks = blocks;
    for (const bool bubble : {false, true}) {
      auto inputs = inputsFor(std::make_shared<const ChatSessionData>(data));
      inputs.bubbleView = bubble;
      TimelineTurnMemory memory;
      const auto items = assembleTimelineItems(inputs, memory);
      // The index holds one entry per key, so two items with the same key would leave it smaller
      // than the list.
      EXPECT_EQ(items.indexByKey.size(), items.items.size()) << "no two items share a key";
      for (const auto& turn : items.turns) {
        EXPECT_TRUE(items.indexByTurnKey.contains(turnKey(turn))) << turnKey(turn);
      }
      for (const auto& item : items.items) {
        // A byte from 0x80 up is negative or above 0x7e, depending on whether char is signed, and
        // fails one of the two bounds either way.
        for (const char c : item.key) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "printable key: " << item.key;
      }
    }
  }
}

}  // namespace
}  // namespace vessa
