/*
 * Tests how ChatWindowMemory keeps the parsed end of a growing transcript small by moving its
 * older part into history segments. The fixture puts generated transcript bytes into a raw store,
 * frame() has the memory parse what is stored, and the tests compare the window's start offset
 * with the segments published for the same chat. Bytes are stored under cacheKey_ while segments
 * are found by key_, so both must name one chat, and open() sets them together. Line counts are
 * chosen so that a text lands below or above a size limit.
 */
#include "state/chat/chat_window_memory.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "core/providers/provider_container.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "state/app_core/core_providers.h"
#include "state/chat/chat_history_segments_notifier.h"
#include "state/chat/chat_session_retention.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "../../domain/chat/codex/codex_rollout_rows.h"
#include "support/claude_transcript_lines.h"
#include "support/loop_test.h"
#include "support/raw_store_writes.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

// Claude lines of about 1 KiB, each with its own uuid and message id.
std::string prompt(int n) {
  return R"({"type":"user","uuid":"p)" + std::to_string(n) + R"(","timestamp":")" + test::claudeTimestamp(1000 + n) +
         R"(","message":{"role":"user","content":"prompt )" + std::to_string(n) + " " + std::string(900, 'p') +
         "\"}}\n";
}
// The number goes into both the uuid and the message id, so a number used twice in one chat would
// upset the tests that expect each id once.
std::string reply(int n) {
  return R"({"type":"assistant","uuid":"r)" + std::to_string(n) + R"(","timestamp":")" +
         test::claudeTimestamp(1000 + n) + R"(","message":{"id":"msg)" + std::to_string(n) +
         R"(","role":"assistant","model":"claude-x","stop_reason":"end_turn","content":[{"type":"text","text":"reply )" +
         std::to_string(n) + " " + std::string(900, 'r') + "\"}]}}\n";
}

// Turns of a prompt and `replies` replies, numbered on from `first`.
std::string turns(int first, int count, int replies) {
  std::string text;
  for (int turn = first; turn < first + count; ++turn) {
    text += prompt(turn);
    // Turn 3 gets replies 3000, 3001 and so on, which stay distinct across turns for up to 1000
    // replies a turn.
    for (int r = 0; r < replies; ++r) text += reply(turn * 1000 + r);
  }
  return text;
}

// Codex turns of a prompt and `replies` replies of about 1 KiB each.
std::string codexTurns(int first, int count, int replies) {
  std::string text;
  for (int turn = first; turn < first + count; ++turn) {
    // The prompt is a short row, so the size of a turn comes from its replies.
    text += codex_rows::event(R"({"type":"user_message","message":"prompt )" + std::to_string(turn) + "\"}") + "\n";
    for (int r = 0; r < replies; ++r) {
      text += codex_rows::event(R"({"type":"agent_message","message":"reply )" + std::to_string(turn * 1000 + r) +
                                " " + std::string(900, 'r') + "\"}") +
              "\n";
    }
  }
  return text;
}

// Pi entries of about 1 KiB on one branch, each the child of the one before.
std::string piEntries(int first, int count) {
  std::string text;
  for (int n = first; n < first + count; ++n) {
    // Entry 0 is the root and entry 600 names e599 as its parent, so a later chunk joins the
    // branch only if its numbers go on where the last chunk stopped.
    const std::string parent = n == 0 ? "null" : "\"e" + std::to_string(n - 1) + "\"";
    const std::string role = n % 2 == 0 ? "user" : "assistant";
    text += R"({"id":"e)" + std::to_string(n) + R"(","parentId":)" + parent +
            R"(,"type":"message","message":{"role":")" + role + R"(","content":[{"type":"text","text":"entry )" +
            std::to_string(n) + " " + std::string(900, 'e') + "\"}]}}\n";
  }
  return text;
}

// Grok chat history rows of about 1 KiB: a prompt, then an answer.
std::string grokTurns(int first, int count) {
  std::string text;
  for (int n = first; n < first + count; ++n) {
    // This row takes about 60 bytes and the answer about 945, so it is the pair that makes up the
    // 1 KiB.
    text += R"({"type":"user","prompt_index":)" + std::to_string(n) + R"(,"content":"prompt )" + std::to_string(n) +
            "\"}\n";
    text += R"({"type":"assistant","content":"answer )" + std::to_string(n) + " " + std::string(900, 'a') + "\"}\n";
  }
  return text;
}

class ChatWindowMemoryTest : public test::LoopTest {
 protected:
  ChatWindowMemoryTest() {
    PathRoots roots;
    roots.applicationSupport = dir_ / "support";
    roots.home = dir_.path();
    // The override is in place before the store provider is first read below.
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{pathProviderProvider.overrideWithValue(
        std::make_shared<const PathProvider>(PathProvider::withRoots(roots)))});
    store_ = container_->read(rawTranscriptStoreProvider);
    open(key_);
  }

  // The window memory of a chat as a stream opening it would hold it.
  void open(ChatSessionKey key, ChatParseContext context = {}) {
    // The key comes in by value, so open(key_) works on a copy and can assign it back.
    key_ = std::move(key);
    cacheKey_ = chatCacheKey(key_.agent, key_.filePath, key_.hostId);
    // The old memory goes first, before the subscription and the notifier it worked with are
    // replaced.
    memory_.reset();
    // The new listen runs before the assignment drops the old subscription, so reopening the same
    // chat leaves no moment without a listener.
    watch_ = container_->listen(chatHistorySegmentsProvider(key_), [](const auto&, const auto&) {});
    segments_ = container_->read(chatHistorySegmentsProvider(key_).notifier());
    memory_ = std::make_unique<ChatWindowMemory>(
        key_, store_, container_->read(chatSessionRetentionProvider), segments_, [] { return true; },
        [context] { return context; });
  }

  void append(const std::string& bytes) { ASSERT_TRUE(run(test::appendRawBytes(*store_, cacheKey_, bytes))); }
  // Unlike append, this starts the stored transcript over; a second call for the same chat plays a
  // replaced file.
  void storeFresh(const std::string& bytes) { ASSERT_TRUE(run(test::storeRawWindow(*store_, cacheKey_, bytes))); }

  CachedChatFrame frame() {
    auto cached = run(memory_->parseCached(true));
    EXPECT_TRUE(cached);
    // A missing frame has already failed the test above; the empty one avoids reading an optional
    // without a value.
    return cached.value_or(CachedChatFrame{});
  }

  // Every id the chat holds, window and history, counted.
  std::map<std::string, int> idsOf(const CachedChatFrame& shown) {
    // A block that a cut left in both a segment and the window counts 2.
    std::map<std::string, int> ids;
    for (const auto& segment : segments_->state().segments) {
      for (const auto& block : *segment.blocks) ++ids[block->id];
    }
    for (const auto& block : *shown.data.blocks) ++ids[block->id];
    return ids;
  }

  ChatSessionKey key_{AgentKind::claude, "/home/ada/.claude/projects/p/s.jsonl", "host-1"};
  std::string cacheKey_ = chatCacheKey(key_.agent, key_.filePath, key_.hostId);
  test::TempDir dir_;
  std::unique_ptr<ProviderContainer> container_;
  std::shared_ptr<RawTranscriptStore> store_;
  ProviderSubscription watch_;
  std::shared_ptr<ChatHistorySegmentsNotifier> segments_;
  // Declared last, so it is destroyed before the segments, store and container it was built from.
  std::unique_ptr<ChatWindowMemory> memory_;
};

TEST_F(ChatWindowMemoryTest, a_window_past_256_kib_is_cut_at_its_last_turn_into_history) {
  // 10 turns of 10 lines, about 110 KB, stay under the limit, so nothing is cut yet.
  storeFresh(turns(0, 10, 9));
  const auto first = frame();
  EXPECT_EQ(first.data.windowStart, 0);
  EXPECT_TRUE(segments_->state().segments.empty());

  // Now 400 lines, well over 400 KB, which forces the first cut.
  append(turns(10, 30, 9));
  const auto grown = frame();
  ASSERT_EQ(segments_->state().segments.size(), 1u);
  const auto& frozen = segments_->state().segments[0];
  EXPECT_EQ(frozen.start, 0);
  EXPECT_EQ(grown.data.windowStart, frozen.end) << "the window goes on where the history ends";
  EXPECT_TRUE(grown.content.starts_with(R"({"type":"user")")) << "the cut is a turn start";
  const std::int64_t end = run(store_->readCachedRawState(cacheKey_)).endOffset;
  // The exact place depends on where a turn starts, so the check accepts any cut that leaves
  // between 64 and 320 KiB in the window.
  EXPECT_GE(frozen.end, end - 327680);
  EXPECT_LE(frozen.end, end - 65536);
  EXPECT_TRUE(grown.data.hasMore);
  for (const auto& [id, count] : idsOf(grown)) EXPECT_EQ(count, 1) << id;
}

TEST_F(ChatWindowMemoryTest, a_growing_chat_keeps_its_window_small_freezing_part_after_part) {
  struct Case {
    const char* name;
    ChatSessionKey key;
    std::function<std::string(int round)> text;
    // Pi windows are cut only at lines, past 2 MiB.
    std::int64_t limit;
  };
  // The cases copy key_ here, before open() overwrites it in the loop.
  const Case cases[] = {
      {"claude", key_, [](int round) { return turns(round * 10, 10, 9); }, 262144},
      {"codex", {AgentKind::codex, "/home/ada/.codex/sessions/2026/03/01/rollout-x.jsonl", "host-1"},
       [](int round) { return codexTurns(round * 10, 10, 9); }, 262144},
      {"pi", {AgentKind::pi, "/home/ada/.pi/agent/sessions/--w--/s.jsonl", "host-1"},
       [](int round) { return piEntries(round * 600, 600); }, 2097152},
  };
  for (const auto& c : cases) {
    open(c.key);
    storeFresh(c.text(0));
    frame();
    const auto chunk = static_cast<std::int64_t>(c.text(1).size());
    for (int round = 1; round <= 8; ++round) {
      append(c.text(round));
      const auto shown = frame();
      const std::int64_t end = run(store_->readCachedRawState(cacheKey_)).endOffset;
      // One round is allowed on top of the limit. For Claude that is 256 KiB plus about 110 KB,
      // while all nine rounds come to about 1 MB, so a window that was never cut would fail. A
      // missing window start counts as 0, the whole transcript.
      EXPECT_LE(end - shown.data.windowStart.value_or(0), c.limit + chunk) << c.name << " round " << round;
    }
    const auto& history = segments_->state().segments;
    EXPECT_GE(history.size(), 2u) << c.name;
    // Each segment starts at the byte where the one before it ended, without gap or overlap.
    for (std::size_t i = 1; i < history.size(); ++i) EXPECT_EQ(history[i - 1].end, history[i].start) << c.name;
    for (const auto& [id, count] : idsOf(frame())) EXPECT_EQ(count, 1) << c.name << " " << id;
  }
}

TEST_F(ChatWindowMemoryTest, a_window_is_cut_only_after_a_turn_it_holds_and_grok_only_once_its_summary_is_known) {
  const ChatSessionKey grok{AgentKind::grok, "/home/ada/.grok/sessions/p/g/chat_history.jsonl", "host-1"};
  struct Case {
    const char* name;
    ChatSessionKey key;
    ChatParseContext context;
    std::string text;
    bool cut;
  };
  // Each text is over 256 KiB but far below 2 MiB, so its size asks for a cut at a turn and not
  // yet for one at a line. The 301 lines of the Claude turn have their only turn start at offset
  // 0, where a cut would move nothing. The two Grok cases store the same bytes and differ only in
  // the parse context.
  const Case cases[] = {
      {"one turn from the window's start", key_, {}, turns(0, 1, 300), false},
      {"grok before its summary", grok, {}, grokTurns(0, 300), false},
      {"grok with its summary", grok, {.grokSummary = "{}"}, grokTurns(0, 300), true},
  };
  for (const auto& c : cases) {
    open(c.key, c.context);
    storeFresh(c.text);
    const auto shown = frame();
    EXPECT_EQ(segments_->state().segments.empty(), !c.cut) << c.name;
    EXPECT_EQ(shown.data.windowStart == 0, !c.cut) << c.name;
  }
}

TEST_F(ChatWindowMemoryTest, a_reopened_chat_starts_where_its_window_was_cut) {
  storeFresh(turns(0, 40, 9));
  const auto first = frame();
  ASSERT_EQ(segments_->state().segments.size(), 1u);
  const std::int64_t cut = segments_->state().segments[0].end;
  ASSERT_EQ(first.data.windowStart, cut);

  // Builds a new memory over the same store and container, so the cut has to be known outside the
  // object that made it.
  open(key_);
  const auto reopened = frame();
  EXPECT_EQ(reopened.data.windowStart, cut) << "not the anchored window again";
  EXPECT_EQ(segments_->state().segments.size(), 1u);
  EXPECT_EQ(reopened.content, first.content);
}

TEST_F(ChatWindowMemoryTest, a_window_past_2_mib_without_a_turn_is_cut_at_a_line) {
  // 21 lines, about 23 KB, with the chat's only prompt at offset 0.
  storeFresh(turns(0, 1, 20));
  EXPECT_EQ(frame().data.windowStart, 0);

  // One long answer: no turn starts where the cut is looked for.
  std::string answer;
  // 2300 lines of about 1.1 KB make some 2.5 MB, past 2 MiB. Numbers from 500000 stay clear of
  // replies 0 to 19 of the first turn.
  for (int r = 0; r < 2300; ++r) answer += reply(500000 + r);
  append(answer);
  const auto grown = frame();
  ASSERT_EQ(segments_->state().segments.size(), 1u);
  const std::int64_t end = run(store_->readCachedRawState(cacheKey_)).endOffset;
  const auto cut = segments_->state().segments[0].end;
  EXPECT_GE(cut, end - 524288);
  // The cut is the first line start at or after the point 512 KiB before the end, so it lies less
  // than one line past that point.
  EXPECT_LT(cut, end - 524288 + static_cast<std::int64_t>(reply(500000).size()));
  EXPECT_EQ(grown.data.windowStart, cut);
  for (const auto& [id, count] : idsOf(grown)) EXPECT_EQ(count, 1) << id;
}

TEST_F(ChatWindowMemoryTest, a_replaced_transcript_starts_its_window_and_history_again) {
  storeFresh(turns(0, 40, 9));
  frame();
  append(turns(40, 30, 9));
  frame();
  ASSERT_FALSE(segments_->state().segments.empty());

  // Eight lines replace the 700 stored before, and open() is not called again: the same memory has
  // to notice the change and drop segments whose offsets belong to the old bytes.
  storeFresh(turns(100, 2, 3));
  const auto restarted = frame();
  EXPECT_TRUE(segments_->state().segments.empty());
  EXPECT_EQ(restarted.data.windowStart, 0);
  EXPECT_FALSE(restarted.data.hasMore);
}

}  // namespace
}  // namespace vessa
