/*
 * Tests how a chat's current window is joined with the older history segments before it. The
 * parameterized cases and the memo test call ChatCombinedMemo directly with hand-built windows and
 * segments, checking block order, offsets and flags, and when an earlier result is reused. The
 * session tests run the provider over streams they feed themselves, so data goes from the chat
 * stream through the history join to the marking of prompts that came from a peer. Many checks
 * compare shared pointers, so they are about getting the same object back and not merely an equal
 * one.
 */
#include "state/chat/chat_combined_session.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/async/stream.h"
#include "domain/observation/peer_injection_index.h"
#include "state/app_core/core_providers.h"
#include "state/chat/chat_data_route.h"
#include "state/chat/chat_history_segments_notifier.h"
#include "state/chat/chat_session_stream.h"
#include "state/chat/peer_injection_index.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using Ids = std::vector<std::string>;

// Makes new block objects at each call, so two lists built from the same ids are equal in ids but
// are not the same blocks.
ChatBlocks blocksOf(const Ids& ids) {
  ChatBlocks out;
  for (const auto& id : ids) out.push_back(std::make_shared<AssistantTextBlock>(id, std::nullopt, "text of " + id));
  return out;
}

Ids idsOf(const ChatSessionData& data) {
  Ids ids;
  for (const auto& block : *data.blocks) ids.push_back(block->id);
  return ids;
}

// Ranges are byte offsets, and two segments are neighbours when the end of one equals the start of
// the next, as with 100000 to 200000 and 200000 to 300000.
ChatSegment segment(std::int64_t start, std::int64_t end, const Ids& ids) {
  return ChatSegment{.start = start, .end = end, .blocks = makeChatBlockList(blocksOf(ids))};
}

// A window as the cases describe it. Without a head offset it is unanchored: its place in the
// transcript is unknown, so it cannot be matched to segments by offset.
struct Window {
  AgentKind agent = AgentKind::claude;
  std::optional<std::int64_t> headOffset;
  Ids ids;
  std::int64_t generation = 1;
  bool verified = false;

  // Returns a new object each time; a test about reuse has to call this once and keep the pointer.
  std::shared_ptr<const ChatSessionData> data() const {
    ChatSessionData data;
    data.agent = agent;
    data.headOffset = headOffset;
    data.blocks = makeChatBlockList(blocksOf(ids));
    data.generation = generation;
    data.verified = verified;
    return std::make_shared<const ChatSessionData>(data);
  }
};

// The default generation of 1 matches that of Window, so a case joins unless it sets one of them
// otherwise.
ChatHistorySegmentsState history(std::vector<ChatSegment> segments, std::int64_t generation = 1, bool loading = false) {
  return ChatHistorySegmentsState{.segments = std::move(segments), .loading = loading, .generation = generation};
}

struct CombineCase {
  const char* name;
  // A combination shown before, as when a verified window preceded this one.
  std::optional<std::pair<Window, ChatHistorySegmentsState>> before;
  Window window;
  ChatHistorySegmentsState state;
  Ids ids;
  // Where the shown text begins; it stays empty for an unanchored window with nothing older to put
  // before it.
  std::optional<std::int64_t> historyStart;
  bool loadingEarlier = false;
  // Expected for both truncatedHead and hasMore. In the anchored cases it is true exactly when the
  // start is not 0.
  bool truncated = false;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const CombineCase& c, std::ostream* os) { *os << c.name; }

class ChatCombineTest : public ::testing::TestWithParam<CombineCase> {};

TEST_P(ChatCombineTest, joins_the_window_with_the_history_before_it) {
  const CombineCase& c = GetParam();
  ChatCombinedMemo memo;
  // The earlier result is dropped on purpose: what counts is what the memo remembers of it when
  // the next window has no offset.
  if (c.before) memo.combine(c.before->first.data(), c.before->second);
  const auto result = memo.combine(c.window.data(), c.state);
  EXPECT_EQ(idsOf(*result->data), c.ids);
  EXPECT_EQ(result->historyStart, c.historyStart);
  EXPECT_EQ(result->loadingEarlier, c.loadingEarlier);
  EXPECT_EQ(result->data->truncatedHead, c.truncated);
  EXPECT_EQ(result->data->hasMore, c.truncated);
}

// With segment "a" from 0 to 100 this window shows a, b, c. An unanchored window of c, d after it
// gives a, b, c, d, as the shared "c" appears once. An unverified window, or one of another
// generation, leaves nothing to build on.
const Window kVerified{.headOffset = 100, .ids = {"b", "c"}, .verified = true};

// For an anchored window, history counts only as an unbroken run ending exactly at the head
// offset. With a head at 200, a segment from 100 to 250 overlaps and is left out, and the one from
// 0 to 100 goes with it because it no longer touches the window. For Codex a repeated id is
// dropped from the history, so "dup" stays in its window place, but ids with a tilde are kept on
// both sides; Claude keeps both copies of everything.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatCombineTest,
    ::testing::Values(
        CombineCase{.name = "window_from_the_first_byte",
                    .window = {.headOffset = 0, .ids = {"w"}},
                    .state = history({}),
                    .ids = {"w"},
                    .historyStart = 0},
        CombineCase{.name = "anchored_run_without_a_gap",
                    .window = {.headOffset = 300000, .ids = {"w"}},
                    .state = history({segment(100000, 200000, {"a"}), segment(200000, 300000, {"b"})}, 1, true),
                    .ids = {"a", "b", "w"},
                    .historyStart = 100000,
                    .loadingEarlier = true,
                    .truncated = true},
        CombineCase{.name = "anchored_with_a_gap_before_the_window",
                    .window = {.headOffset = 300000, .ids = {"w"}},
                    .state = history({segment(100000, 200000, {"a"})}),
                    .ids = {"w"},
                    .historyStart = 300000,
                    .truncated = true},
        CombineCase{.name = "segment_overlapping_the_window_left_out",
                    .window = {.headOffset = 200, .ids = {"w"}},
                    .state = history({segment(0, 100, {"a"}), segment(100, 250, {"b"})}),
                    .ids = {"w"},
                    .historyStart = 200,
                    .truncated = true},
        CombineCase{.name = "history_of_another_generation",
                    .window = {.headOffset = 200, .ids = {"w"}, .generation = 2},
                    .state = history({segment(0, 200, {"a"})}, 1, true),
                    .ids = {"w"},
                    .historyStart = 200,
                    .truncated = true},
        CombineCase{.name = "codex_keeps_the_windows_copy_and_every_tilde_id",
                    .window = {.agent = AgentKind::codex, .headOffset = 10, .ids = {"dup", "t~1", "w"}},
                    .state = history({segment(0, 10, {"p", "dup", "t~1"})}),
                    .ids = {"p", "t~1", "dup", "t~1", "w"},
                    .historyStart = 0},
        CombineCase{.name = "claude_keeps_both_copies",
                    .window = {.headOffset = 10, .ids = {"dup", "w"}},
                    .state = history({segment(0, 10, {"p", "dup"})}),
                    .ids = {"p", "dup", "dup", "w"},
                    .historyStart = 0},
        CombineCase{.name = "unanchored_after_a_verified_window_keeps_its_older_blocks",
                    .before = std::pair{kVerified, history({segment(0, 100, {"a"})})},
                    .window = {.ids = {"c", "d"}},
                    .state = history({}, 1, true),
                    .ids = {"a", "b", "c", "d"},
                    .historyStart = 0,
                    .loadingEarlier = true},
        CombineCase{.name = "unanchored_puts_the_segments_first",
                    .before = std::pair{kVerified, history({segment(0, 100, {"a"})})},
                    .window = {.ids = {"d"}},
                    .state = history({segment(40, 100, {"z"})}),
                    .ids = {"z", "a", "b", "c", "d"},
                    .historyStart = 40},
        CombineCase{.name = "unanchored_after_a_verified_window_of_another_generation",
                    .before = std::pair{kVerified, history({segment(0, 100, {"a"})})},
                    .window = {.ids = {"c", "d"}, .generation = 2},
                    .state = history({}, 2, true),
                    .ids = {"c", "d"}},
        CombineCase{.name = "unanchored_after_an_unverified_window",
                    .before = std::pair{Window{.headOffset = 100, .ids = {"b"}}, history({segment(0, 100, {"a"})})},
                    .window = {.ids = {"d"}},
                    .state = history({}),
                    .ids = {"d"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChatCombinedMemo, the_same_inputs_give_the_same_object_and_a_loading_change_only_a_new_flag) {
  ChatCombinedMemo memo;
  // One pointer serves every call below, since a second data() would be a different window to the
  // memo.
  const auto window = Window{.headOffset = 200, .ids = {"w"}}.data();
  const auto state = history({segment(0, 200, {"a"})});
  const auto first = memo.combine(window, state);

  // The notifier hands out a copy of its segments with every state.
  const ChatHistorySegmentsState copied = state;
  // Compares addresses. The copied state has a vector of its own, but its segments still point to
  // the same block lists.
  EXPECT_EQ(memo.combine(window, copied), first);

  ChatHistorySegmentsState loading = state;
  loading.loading = true;
  const auto loadingResult = memo.combine(window, loading);
  ASSERT_NE(loadingResult, first);
  EXPECT_EQ(loadingResult->data, first->data) << "blocks are not joined again";
  EXPECT_TRUE(loadingResult->loadingEarlier);
  EXPECT_EQ(memo.combine(window, loading), loadingResult);

  ChatHistorySegmentsState otherGeneration = loading;
  // The flag has to go back to false with the same window and segments, so the memo may not hold
  // on to the last loading result.
  otherGeneration.loading = false;
  EXPECT_FALSE(memo.combine(window, otherGeneration)->loadingEarlier);
  otherGeneration.loading = true;
  // The window is of generation 1, so loading under generation 5 says nothing about it.
  otherGeneration.generation = 5;
  EXPECT_FALSE(memo.combine(window, otherGeneration)->loadingEarlier) << "loading for another generation";

  // Equal ranges holding other block lists are other segments.
  const auto reparsed = memo.combine(window, history({segment(0, 200, {"a2"})}));
  // The range is still 0 to 200, so a memo that compared offsets alone would return the old "a".
  EXPECT_EQ(idsOf(*reparsed->data), (Ids{"a2", "w"}));
}

PeerInjectionIndex peerIndex(std::vector<PeerInjectionRecord> records) { return PeerInjectionIndex{std::move(records)}; }

const PeerInjectionRecord kSender{.sessionId = "sender-1",
                                  .agent = AgentKind::codex,
                                  .cwd = "/w/other",
                                  .tmuxName = "vc-abcdef12",
                                  .text = "please rebase"};

// A chat whose window, history and peer index the test sets, watched as the
// chat screen watches it; the history and the raw store are the real ones.
class ChatCombinedSessionTest : public test::LoopTest {
 protected:
  // Builds the container and starts watching. A test calls it first, because the container does
  // not exist until then.
  void start(bool databaseRoute = false) {
    PathRoots roots;
    roots.applicationSupport = dir_ / "support";
    roots.home = dir_.path();
    // The overrides capture copies of the controllers instead of the fixture. A copy shares its
    // stream with the member, so what a test adds to chat_ reaches the provider.
    auto chat = chat_;
    auto peers = peers_;
    container_.emplace(std::vector<ProviderOverride>{
        pathProviderProvider.overrideWithValue(std::make_shared<const PathProvider>(PathProvider::withRoots(roots))),
        chatPostgresEnabledProvider.overrideWithValue(std::make_shared<const bool>(databaseRoute)),
        chatSessionProvider.overrideWith([chat](Ref, const ChatSessionKey&) { return chat.stream(); }),
        peerInjectionIndexProvider.overrideWith([peers](Ref, const ChatSessionKey&) { return peers.stream(); })});
    // The callback does nothing; the subscription is there to keep the combined provider in use
    // and recomputing between reads.
    watch_ = container_->listen(chatCombinedSessionProvider(key_), [](const auto&, const auto&) {}, true);
  }
  // The subscription belongs to the container, so it is closed before the container goes, and both
  // go before the temporary directory is removed.
  void TearDown() override {
    watch_.close();
    container_.reset();
  }

  AsyncValue<ChatCombinedSession> combined() { return *container_->read(chatCombinedSessionProvider(key_)); }
  // Sets the state on the real notifier directly, so no segment has to be loaded, then lets the
  // loop settle so that the combined value has taken it in.
  void showHistory(ChatHistorySegmentsState state) {
    container_->read(chatHistorySegmentsProvider(key_).notifier())->setState(std::move(state));
    runUntilIdle();
  }
  // Returns the pointer the chat provider itself holds, not the argument, so that a test can check
  // for the very same object.
  std::shared_ptr<const ChatSessionData> show(const ChatSessionData& data) {
    chat_.add(data);
    runUntilIdle();
    return container_->read(chatSessionProvider(key_)).sharedValue();
  }
  static ChatSessionData prompt(std::int64_t headOffset) {
    ChatSessionData data;
    data.headOffset = headOffset;
    // The double space and the newline differ from the sender's "please rebase", so the match has
    // to ignore differences in whitespace.
    data.blocks = makeChatBlockList({std::make_shared<UserTextBlock>("u1", std::nullopt, "please  rebase\n")});
    return data;
  }

  ChatSessionKey key_{AgentKind::claude, "/h/.claude/projects/-w/s.jsonl", "host-1"};
  test::TempDir dir_;
  StreamController<ChatSessionData> chat_;
  StreamController<PeerInjectionIndex> peers_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription watch_;
};

TEST_F(ChatCombinedSessionTest, follows_the_chat_joining_history_and_marking_peer_prompts) {
  start();
  runUntilIdle();
  EXPECT_TRUE(combined().isLoading());
  EXPECT_FALSE(combined().hasValue());

  // Generation 0 is needed here because prompt() leaves the generation at its default; the
  // helper's usual 1 would keep "old" out.
  showHistory(history({segment(0, 100, {"old"})}, 0));
  show(prompt(100));
  ASSERT_TRUE(combined().hasValue());
  EXPECT_EQ(idsOf(*combined().requireValue().data), (Ids{"old", "u1"}));
  EXPECT_EQ(combined().requireValue().historyStart, 0);

  // An index without records changes nothing.
  const auto unmarked = combined().sharedValue();
  peers_.add(peerIndex({}));
  runUntilIdle();
  EXPECT_EQ(combined().sharedValue(), unmarked);

  peers_.add(peerIndex({kSender}));
  runUntilIdle();
  const auto marked = combined().sharedValue();
  const auto* promptBlock = marked->data->blocks->back()->as<UserTextBlock>();
  ASSERT_TRUE(promptBlock && promptBlock->peerOrigin);
  EXPECT_EQ(promptBlock->peerOrigin->senderSessionId, "sender-1");
  // The origin is the sender's tmux name with a "tmux:" prefix.
  EXPECT_EQ(promptBlock->peerOrigin->from, "tmux:vc-abcdef12");
  EXPECT_EQ(marked->historyStart, 0);

  // A failing chat keeps what it showed.
  chat_.addError(std::make_exception_ptr(StateError("host went away")));
  runUntilIdle();
  EXPECT_TRUE(combined().hasError());
  // The error state still carries the last value, marks included, so the screen has something to
  // show beside the error.
  EXPECT_EQ(combined().sharedValue(), marked);
}

TEST_F(ChatCombinedSessionTest, the_database_route_shows_the_window_alone) {
  start(true);
  // A record that would mark the prompt is on offer, so an unmarked result shows that this route
  // does not use it.
  peers_.add(peerIndex({kSender}));
  const auto shown = show(prompt(100));
  const auto value = combined();
  ASSERT_TRUE(value.hasValue());
  EXPECT_EQ(value.requireValue().data, shown);
  // Empty even though the window has a head offset of 100, because this route does not fill in a
  // history start.
  EXPECT_EQ(value.requireValue().historyStart, std::nullopt);
  EXPECT_FALSE(value.requireValue().loadingEarlier);
  // A provider exists once something has read it, so these two checks show that the route never
  // touched the history or the peer index.
  EXPECT_FALSE(container_->exists(chatHistorySegmentsProvider(key_)));
  EXPECT_FALSE(container_->exists(peerInjectionIndexProvider(key_)));
}

}  // namespace
}  // namespace vessa
