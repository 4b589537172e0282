/*
 * Tests how a chat window is cut from the cached raw transcript: where its first line starts, how
 * it grows until there is something to show, and how live text and line searches treat incomplete
 * lines. Each test stores bytes at chosen host offsets under a cache key, then runs the code under
 * test to its end on the loop. Window sizes count back from the end of the stored bytes, while the
 * offsets that come back are host offsets, so a store starting at 5000 gives results from 5000 up.
 */
#include "state/chat/chat_cached_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/chat/raw_transcript_store.h"
#include "domain/chat/parsing/agent_content_parse.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "support/claude_transcript_lines.h"
#include "support/loop_test.h"
#include "support/raw_store_writes.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

const std::string kKey = chatCacheKey(AgentKind::claude, "/home/ada/.claude/projects/p/s.jsonl", "host-1");

// A Claude line the parser shows nothing for, `size` bytes with its newline.
std::string silentLine(std::size_t size) {
  const std::string head = R"({"type":"file-history-snapshot","messageId":"m","pad":")";
  const std::string tail = "\"}\n";
  // The size must be at least the head and tail together; below that the unsigned subtraction
  // wraps round and the string constructor throws.
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// Rounds down to whole 1024-byte lines, so a total of 2500 gives 2048 bytes and the result never
// ends mid-line.
std::string silentBytes(std::int64_t total) {
  std::string bytes;
  while (static_cast<std::int64_t>(bytes.size()) + 1024 <= total) bytes += silentLine(1024);
  return bytes;
}

class ChatCachedWindowTest : public test::LoopTest {
 protected:
  // The store holds `bytes` as host offsets [start, start + size).
  void store(const std::string& bytes, std::int64_t start = 0, bool startIsLine = true) {
    ASSERT_TRUE(run(test::storeRawWindow(store_, kKey, bytes, start, startIsLine)));
  }
  void append(const std::string& bytes) { ASSERT_TRUE(run(test::appendRawBytes(store_, kKey, bytes))); }

  AnchoredChatWindow anchored(std::int64_t bytes) {
    auto window = run(cachedAnchoredWindow(store_, kKey, bytes, false));
    EXPECT_TRUE(window);
    return window.value_or(AnchoredChatWindow{});
  }

  // The adaptive window over the store, with the window sizes it asked for.
  std::optional<AdaptiveChatWindow> adaptive(std::vector<std::int64_t>& asked) {
    ChatContentParse parse = [](AgentKind agent, std::string content, bool truncatedHead) -> Task<ChatSessionData> {
      co_return parseChatContent({.agent = agent, .content = std::move(content), .truncatedHead = truncatedHead})
          .data;
    };
    ChatWindowFetchMore more = [this, &asked](std::int64_t bytes) -> Task<std::optional<SessionFetch>> {
      asked.push_back(bytes);
      auto window = co_await cachedAnchoredWindow(store_, kKey, bytes, false);
      if (!window) co_return std::nullopt;
      co_return window->fetch;
    };
    auto first = anchored(kChatFirstWindowBytes);
    return run(parseAdaptiveChatWindow(AgentKind::claude, first.fetch, parse, more));
  }

  test::TempDir dir_;
  RawTranscriptStore store_{dir_ / "agent_raw"};
};

TEST_F(ChatCachedWindowTest, a_window_doubles_until_it_holds_a_block_to_show) {
  // The prompt is at the very front with 3 MiB of silent lines behind it, so the 1 and 2 MiB
  // windows show nothing and the 4 MiB one reaches back to it.
  store(test::claudePromptLine("the only prompt", 1000) + silentBytes(3 * 1048576));
  std::vector<std::int64_t> asked;
  const auto window = adaptive(asked);
  ASSERT_TRUE(window);
  EXPECT_EQ(asked, (std::vector<std::int64_t>{1048576, 2097152, 4194304}));
  // This is the size asked for, although the store holds less.
  EXPECT_EQ(window->windowBytes, 4194304);
  EXPECT_FALSE(window->data.blocks->empty());
}

TEST_F(ChatCachedWindowTest, a_window_of_nothing_to_show_stops_doubling_at_sixteen_mebibytes) {
  // The store is 1 MiB larger than the largest window, so it is the limit that ends the doubling
  // and not the start of the store.
  store(silentBytes(kChatMaxWindowBytes + 1048576));
  std::vector<std::int64_t> asked;
  const auto window = adaptive(asked);
  ASSERT_TRUE(window);
  EXPECT_EQ(asked, (std::vector<std::int64_t>{1048576, 2097152, 4194304, 8388608, 16777216}));
  EXPECT_EQ(window->windowBytes, kChatMaxWindowBytes);
  EXPECT_TRUE(window->data.blocks->empty());
}

TEST_F(ChatCachedWindowTest, a_window_cut_inside_a_line_starts_at_the_next_one) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t storedStart;
    bool startIsLine;
    std::int64_t windowBytes;
    std::optional<std::int64_t> headOffset;
    std::int64_t windowStart;
    std::string content;
  };
  // In the first case the cut line is 15 bytes long, so the window starts at 5000 + 15 = 5015. In
  // the third, 16 bytes less a window of 10 puts the anchor at 6, and the next line starts at 8.
  // In the last, no line starts inside the window, so there is no head offset and the text is a
  // piece of the line from 30 on.
  const Case cases[] = {
      {"a store that begins mid-line", "tail of a line\n{\"a\":1}\n", 5000, false, 1024, 5015, 5015, "{\"a\":1}\n"},
      {"a store that begins at a line", "{\"b\":2}\n{\"a\":1}\n", 5000, true, 1024, 5000, 5000,
       "{\"b\":2}\n{\"a\":1}\n"},
      {"an anchor inside a line", "{\"b\":2}\n{\"a\":1}\n", 0, true, 10, 8, 8, "{\"a\":1}\n"},
      {"an anchor just after a newline", "{\"b\":2}\n{\"a\":1}\n", 0, true, 8, 8, 8, "{\"a\":1}\n"},
      {"one line longer than the window", std::string(40, 'x') + "\n", 0, true, 10, std::nullopt, 30,
       std::string(10, 'x') + "\n"},
  };
  for (const auto& c : cases) {
    store(c.bytes, c.storedStart, c.startIsLine);
    const auto window = anchored(c.windowBytes);
    EXPECT_EQ(window.headOffset, c.headOffset) << c.name;
    EXPECT_EQ(window.windowStart, c.windowStart) << c.name;
    EXPECT_EQ(window.fetch.content, c.content) << c.name;
    // The size is the host offset where the stored bytes end, not the length of the window: 5000 +
    // 23 = 5023 in the first case.
    EXPECT_EQ(window.fetch.size, c.storedStart + static_cast<std::int64_t>(c.bytes.size())) << c.name;
  }
}

TEST_F(ChatCachedWindowTest, a_grok_window_keeps_a_first_line_that_carries_an_image) {
  const std::string key = chatCacheKey(AgentKind::grok, "/home/ada/.grok/sessions/p/g/updates.jsonl", "host-1");
  const std::string image =
      R"({"type":"image","data":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAA"})" "\n";
  const std::string plain = R"({"type":"text","text":"a line about as long as the image line."})" "\n";
  const std::string last = "{\"a\":1}\n";
  struct Case {
    const char* name;
    std::string firstLine;
    bool kept;
  };
  for (const auto& c : {Case{"an image line", image, true}, Case{"a plain line", plain, false}}) {
    const std::string bytes = "{\"x\":0}\n" + c.firstLine + last;
    ASSERT_TRUE(run(test::storeRawWindow(store_, key, bytes)));
    // The anchor falls inside the first line; Grok reads from that line's start.
    const auto lineStart = static_cast<std::int64_t>(bytes.find(c.firstLine));
    // Puts the anchor 5 bytes into the line under test. That line starts at 8, so the anchor is at
    // 13, and the window starts either back at 8 or at the line after.
    const auto anchorBytes = static_cast<std::int64_t>(bytes.size()) - lineStart - 5;
    const auto window = run(cachedAnchoredWindow(store_, key, anchorBytes, true));
    ASSERT_TRUE(window) << c.name;
    const std::int64_t expectedStart = c.kept ? lineStart : lineStart + static_cast<std::int64_t>(c.firstLine.size());
    EXPECT_EQ(window->headOffset, expectedStart) << c.name;
    EXPECT_EQ(window->windowStart, expectedStart) << c.name;
    EXPECT_EQ(window->fetch.content.find("iVBOR"), std::string::npos) << c.name << ": image data never shown";
    EXPECT_EQ(window->fetch.content.find("Image data omitted") != std::string::npos, c.kept) << c.name;
    EXPECT_TRUE(window->fetch.content.ends_with(last)) << c.name;
  }
}

TEST_F(ChatCachedWindowTest, the_live_text_grows_by_complete_lines_only) {
  // The first line is 8 bytes and the open one 5, hence the end of 13. The append adds 7 bytes,
  // which finish the second line at 16 and leave a third open up to 20.
  store("{\"a\":1}\n{\"b\":");
  LiveChatWindowText live;
  EXPECT_EQ(run(live.read(store_, kKey, 0, 13, false)), "{\"a\":1}\n");
  append("2}\n{\"c\"");
  EXPECT_EQ(run(live.read(store_, kKey, 0, 20, false)), "{\"a\":1}\n{\"b\":2}\n");
  EXPECT_EQ(run(live.read(store_, kKey, 8, 20, false)), "{\"b\":2}\n") << "a moved start reads afresh";
}

TEST_F(ChatCachedWindowTest, line_searches_cross_steps_and_stop_at_the_stored_start) {
  // Newlines only at 9 and far behind the search step.
  const std::string bytes = std::string(9, 'a') + "\n" + std::string(600000, 'b') + "\n";
  store(bytes, 100);
  // The newline at host offset 109 makes 110 the line start, about 550000 bytes back. From 105
  // there is no newline to find, so the stored start of 100 is the answer.
  EXPECT_EQ(run(rawLineStartAtOrBefore(store_, kKey, 100 + 550000)), 110);
  EXPECT_EQ(run(rawLineStartAtOrBefore(store_, kKey, 105)), 100);
  EXPECT_EQ(run(alignedOffsetAtOrAfter(store_, kKey, 105, 100 + 10)), 110);
  EXPECT_EQ(run(alignedOffsetAtOrAfter(store_, kKey, 110, 100 + 10)), 110) << "a line start is its own answer";
  // The next newline is at 600110, so the next line would start at 600111, past the limit of
  // 600100.
  EXPECT_EQ(run(alignedOffsetAtOrAfter(store_, kKey, 200, 100 + 600000)), std::nullopt);
}

}  // namespace
}  // namespace vessa
