/*
 * Loads older parts of a chat transcript as segments in front of the live window and checks their
 * bounds, their order and when a load gives up. Tests write a window of host bytes into the raw
 * store, pass its epoch and generation to the notifier and then ask for bytes before an offset. A
 * load reads a step back, from the store or from the host, parses whole lines and puts the segment
 * in front. Most tests have no host; the last fixture serves a 10 MB file over sshd. Carry tests
 * append ready-made segments, without reading or parsing.
 */
#include "state/chat/chat_history_segments_notifier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

#include "core/providers/provider_container.h"
#include "core/async/stream.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/chat/parsing/parser_carry.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "domain/discovery/transcript_commands.h"
#include "services/ssh/ssh_handle.h"
#include "state/app_core/core_providers.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "state/chat/chat_raw_range_reader.h"
#include "state/chat/chat_session_stream.h"
#include "support/claude_transcript_lines.h"
#include "support/raw_store_writes.h"
#include "support/real_time_run.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

// How far back one load reaches, 4 MiB. The expected segment counts and offsets below are worked
// out from it, so it has to equal the step the notifier uses.
constexpr std::int64_t kStep = 4194304;

// Prompt and reply lines of about 1 KiB until `size` bytes; every prompt's
// text is unique, so a segment's blocks name the lines they came from.
std::string claudeTranscript(std::int64_t size) {
  std::string text;
  // The size is checked before a whole turn is added, so the text ends on a complete line and may
  // run past `size` by up to one turn. The same size always gives the same text.
  for (int turn = 0; static_cast<std::int64_t>(text.size()) < size; ++turn) {
    text += test::claudePromptLine("prompt " + std::to_string(turn) + " " + std::string(400, 'p'), 1000 + turn * 2);
    text += test::claudeReplyLine("reply " + std::to_string(turn) + " " + std::string(400, 'r'), 1001 + turn * 2);
  }
  return text;
}

// Searches from the byte before `offset`, so an offset that already begins a line is returned as
// it is. In "ab\ncd\n" offset 3 finds the newline at 2 and gives 3, while offset 4 finds the one
// at 5 and gives 6.
std::int64_t lineStartAtOrAfter(const std::string& text, std::int64_t offset) {
  return static_cast<std::int64_t>(text.find('\n', static_cast<std::size_t>(offset - 1))) + 1;
}

// A read from `offset` drops the line it begins in, even a whole one.
std::int64_t lineStartAfter(const std::string& text, std::int64_t offset) {
  // Starting the search at `offset` itself skips a line that begins there: in "ab\ncd\n" offset 3
  // gives 6, where lineStartAtOrAfter gives 3.
  return static_cast<std::int64_t>(text.find('\n', static_cast<std::size_t>(offset))) + 1;
}

class ChatHistorySegmentsTest : public test::LoopTest {
 protected:
  explicit ChatHistorySegmentsTest(AgentKind agent = AgentKind::claude, std::string path = "$HOME/s.jsonl")
      : key_{agent, std::move(path), "host-1"} {}

  // The lookup stands for the connection to the host. One that returns null leaves the reader with
  // the store alone, and the host tests pass one that returns a live handle.
  void start(ChatHandleLookup lookup) {
    PathRoots roots;
    roots.applicationSupport = dir_ / "support";
    roots.home = dir_.path();
    auto paths = std::make_shared<const PathProvider>(PathProvider::withRoots(roots));
    std::vector<ProviderOverride> overrides{
        pathProviderProvider.overrideWithValue(paths),
        chatRawRangeReaderProvider.overrideWith([lookup](Ref ref) {
          return std::make_shared<const ChatRawRangeReader>(
              chatRawRangeReaderForHandle(ref.read(rawTranscriptStoreProvider), lookup));
        })};
    // Copied into the container here, so an override added after start() has no effect.
    overrides.insert(overrides.end(), extraOverrides_.begin(), extraOverrides_.end());
    container_ = std::make_unique<ProviderContainer>(std::move(overrides));
    // Store and notifier come from the same container, so the bytes a test stores are the ones a
    // load reads.
    store_ = container_->read(rawTranscriptStoreProvider);
    watch_ = container_->listen(chatHistorySegmentsProvider(key_), [](const auto&, const auto&) {});
    segments_ = container_->read(chatHistorySegmentsProvider(key_).notifier());
  }

  // The store holds host bytes [start, start + size) of a file `identity`.
  void storeWindow(const std::string& bytes, std::int64_t start, bool startIsLine, const std::string& identity,
                   std::int64_t hostSize) {
    ASSERT_TRUE(run(test::storeRawWindow(*store_, cacheKey_, bytes, start, startIsLine, identity, hostSize)));
    // A write gives the store a new version, and the notifier has to be told of it or its loads
    // would carry the old generation. The change also drops the segments loaded so far, which is
    // why a test can store again and expect a single segment.
    const auto now = state();
    segments_->syncVersion(now.epoch, now.manifest.generation);
  }

  RawCacheState state() { return run(store_->readCachedRawState(cacheKey_)); }
  const ChatHistorySegmentsState& history() { return segments_->state(); }
  void loadEarlier(std::int64_t before) {
    // Passes the generation the notifier holds at this moment, so these loads are not turned away
    // as belonging to another version.
    auto load = segments_->loadEarlier(before, history().generation).start();
    // Host reads stream in as the server sends them, on real time.
    if (readsFromHost_) {
      ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&load] { return load.isCompleted(); }));
    }
    await(load);
  }

  ChatSessionKey key_;
  // Built from key_, which therefore has to be declared before it, as members are initialised in
  // the order of declaration.
  std::string cacheKey_ = chatCacheKey(key_.agent, key_.filePath, key_.hostId);
  // Set before start().
  std::vector<ProviderOverride> extraOverrides_;
  test::TempDir dir_;
  std::unique_ptr<ProviderContainer> container_;
  std::shared_ptr<RawTranscriptStore> store_;
  ProviderSubscription watch_;
  std::shared_ptr<ChatHistorySegmentsNotifier> segments_;
  bool readsFromHost_ = false;
};

TEST_F(ChatHistorySegmentsTest, without_a_host_a_load_reads_the_stored_part_from_its_line_aligned_start) {
  start([](const std::string&) { return nullptr; });
  // The first line takes 8 bytes and the second 3991, so with the window at 5000 they end at 8999,
  // and the load before 9000 ends one byte into the transcript that follows. The end of a segment
  // is thus taken as given, while its start is aligned to a line.
  const std::string lines = "{\"a\":1}\n" + std::string(3990, 'x') + "\n" + claudeTranscript(8000);
  struct Case {
    const char* name;
    bool startIsLine;
    std::int64_t expectedStart;
  };
  // A step back from 9000 would fall below zero, so the stored start is the limit. If it begins a
  // line the segment starts at 5000; if not, the 8 bytes up to the first newline are dropped and
  // it starts at 5008.
  for (const auto& c : {Case{"stored from a line start", true, 5000}, Case{"stored from mid-line", false, 5008}}) {
    storeWindow(lines, 5000, c.startIsLine, "1:2", 5000 + static_cast<std::int64_t>(lines.size()));
    loadEarlier(9000);
    ASSERT_EQ(history().segments.size(), 1u) << c.name;
    EXPECT_EQ(history().segments[0].start, c.expectedStart) << c.name;
    EXPECT_EQ(history().segments[0].end, 9000) << c.name;
    EXPECT_FALSE(history().loading) << c.name;
  }
}

TEST_F(ChatHistorySegmentsTest, loads_that_cannot_start_return_at_once) {
  start([](const std::string&) { return nullptr; });
  storeWindow(claudeTranscript(20000), 0, true, "1:2", 20000);
  const auto generation = history().generation;
  // Nothing lies before offset 0, and the next call names a generation the notifier does not hold.
  // Neither may leave `loading` set, or later loads would be held up.
  run(segments_->loadEarlier(0, generation));
  run(segments_->loadEarlier(10000, generation + 1));
  EXPECT_TRUE(history().segments.empty());
  EXPECT_FALSE(history().loading);
}

TEST_F(ChatHistorySegmentsTest, a_segment_meeting_the_first_with_another_carry_is_refused) {
  start([](const std::string&) { return nullptr; });
  // Builds a new object on each call, so two carries with the same mark match by content and not
  // by pointer.
  auto carry = [](const char* uuid) {
    auto value = std::make_shared<ClaudeParserCarry>();
    value->recentUuids = {uuid};
    return std::shared_ptr<const ChatParserCarry>(value);
  };
  // Before this segment stands carry b and after it carry a. An older part therefore has to end
  // with b to be put in front, and the newer one appended below begins with a.
  ASSERT_TRUE(segments_->appendFrozen({.start = 100, .end = 200, .carryAfter = carry("a"), .carryBefore = carry("b")}));
  EXPECT_FALSE(segments_->appendFrozen({.start = 0, .end = 100, .carryAfter = carry("other")}));
  EXPECT_TRUE(segments_->appendFrozen({.start = 0, .end = 100, .carryAfter = carry("b")}));
  // The range 50 to 150 overlaps the segment from 100 to 200; a part has to end exactly where the
  // first begins or begin where the last ends.
  EXPECT_FALSE(segments_->canAppendFrozen(50, 150)) << "meets neither end";
  EXPECT_TRUE(segments_->appendFrozen({.start = 200, .end = 300, .carryBefore = carry("a")}));
  EXPECT_EQ(history().segments.size(), 3u);
}

TEST_F(ChatHistorySegmentsTest, covering_down_to_an_offset_loads_until_a_segment_reaches_it_and_no_further) {
  start([](const std::string&) { return nullptr; });
  const std::string transcript = claudeTranscript(9 * 1000 * 1000);
  const auto size = static_cast<std::int64_t>(transcript.size());
  storeWindow(transcript, 0, true, "1:2", size);
  const auto generation = history().generation;

  // The first load starts at a line after size - kStep, which is still above the target, 1000
  // bytes further down. The second reaches about two steps back and passes it, so a third load
  // would be one too many.
  run(segments_->ensureCoveredDownTo(size - kStep - 1000, size, generation));
  ASSERT_EQ(history().segments.size(), 2u) << "the second segment reaches the target";
  EXPECT_LE(history().segments.front().start, size - kStep - 1000);
  EXPECT_EQ(history().segments.back().end, size);
  EXPECT_EQ(history().segments.front().end, history().segments.back().start);

  run(segments_->ensureCoveredDownTo(history().segments.front().start, size, generation));
  EXPECT_EQ(history().segments.size(), 2u) << "an offset already covered loads nothing";

  // Before the first segment is taken from the segments, not the caller.
  run(segments_->ensureCoveredDownTo(-5, size, generation));
  // Of at least 9,000,000 bytes two steps cover 8,388,608, so roughly 611 KB are left and a single
  // load finishes them. The caller passes `size` again, yet loading goes on from the front
  // segment.
  ASSERT_EQ(history().segments.size(), 3u);
  EXPECT_EQ(history().segments.front().start, 0) << "a negative target means the transcript's start";
  EXPECT_FALSE(history().loading);
}

TEST_F(ChatHistorySegmentsTest, covering_stops_at_a_load_that_makes_no_progress_or_another_generation) {
  start([](const std::string&) { return nullptr; });
  // Without a host only the stored part from offset 5000 can be read.
  const std::string lines = claudeTranscript(20000);
  storeWindow(lines, 5000, true, "1:2", 5000 + static_cast<std::int64_t>(lines.size()));
  const auto generation = history().generation;

  run(segments_->ensureCoveredDownTo(0, 15000, generation + 1));
  EXPECT_TRUE(history().segments.empty()) << "a caller of another generation loads nothing";

  // The first load runs from 15000 down to 5000, where the store begins. The next one can read
  // nothing, and without a stop at a load that gains nothing this would go on forever.
  run(segments_->ensureCoveredDownTo(0, 15000, generation));
  ASSERT_EQ(history().segments.size(), 1u);
  EXPECT_EQ(history().segments.front().start, 5000) << "down to the stored start, then no further progress";
  EXPECT_FALSE(history().loading);
}

TEST_F(ChatHistorySegmentsTest, covering_waits_for_a_running_load_and_goes_on_from_its_segment) {
  start([](const std::string&) { return nullptr; });
  const std::string transcript = claudeTranscript(9 * 1000 * 1000);
  const auto size = static_cast<std::int64_t>(transcript.size());
  storeWindow(transcript, 0, true, "1:2", size);
  const auto generation = history().generation;

  // Started but not awaited, so this load is still running when the covering call below arrives.
  auto scroll = segments_->loadEarlier(size, generation).start();
  ASSERT_TRUE(history().loading);
  // Has to wait for the running load and then go on from its start. Beginning at `size` again
  // would read the same bytes twice.
  run(segments_->ensureCoveredDownTo(0, size, generation));
  await(scroll);
  // Two full steps and the rest of the 9 MB make three segments, the first of them from the
  // running load.
  ASSERT_EQ(history().segments.size(), 3u) << "the running load's segment is not read twice";
  EXPECT_EQ(history().segments.front().start, 0);
  // Each segment has to end where the next begins; a gap would lose lines and an overlap would
  // show them twice.
  for (std::size_t i = 1; i < history().segments.size(); ++i) {
    EXPECT_EQ(history().segments[i - 1].end, history().segments[i].start);
  }
}

TEST_F(ChatHistorySegmentsTest, a_load_whose_parse_fails_in_any_way_adds_nothing_and_ends) {
  extraOverrides_.push_back(chatSegmentParserProvider.overrideWith([](Ref) {
    return std::make_shared<const ChatSegmentParser>([](ChatSegmentParseRequest) -> Task<ChatSegmentParseResult> {
      // A plain standard exception, so the load has to cope with more than the error types of the
      // reader.
      throw std::runtime_error("parser bug");
      // Never reached, but the co_return makes this lambda a coroutine. The exception is therefore
      // delivered through the returned task and not thrown out of the call that creates it.
      co_return ChatSegmentParseResult{};
    });
  }));
  start([](const std::string&) { return nullptr; });
  const std::string lines = claudeTranscript(20000);
  storeWindow(lines, 0, true, "1:2", static_cast<std::int64_t>(lines.size()));
  loadEarlier(10000);
  EXPECT_TRUE(history().segments.empty());
  EXPECT_FALSE(history().loading) << "the user can scroll up again";
}

TEST_F(ChatHistorySegmentsTest, a_line_longer_than_a_step_is_read_back_to_its_start_but_never_below_the_store) {
  start([](const std::string&) { return nullptr; });
  // The line is over 5,194,304 bytes long while a step is 4,194,304. A read one step back from its
  // end lands inside it and finds no line start, so the load has to look further back.
  const std::string longLine = test::claudePromptLine(std::string(kStep + 1000000, 'l'), 1000);
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t storedStart;
    bool startIsLine;
    std::optional<std::int64_t> segmentStart;
  };
  // In the second case the cut-off line takes 19 bytes with its newline, so the long line begins
  // at 5000 + 19 = 5019. In the third the 100 bytes in front of it have no newline, so the store
  // holds no line start before its end and there is no segment at all.
  const Case cases[] = {
      {"back to the transcript's start", longLine + claudeTranscript(2000), 0, true, 0},
      {"down to a stored start inside a line", "the tail of a line\n" + longLine + claudeTranscript(2000), 5000,
       false, 5019},
      {"the long line begins before the store", std::string(100, 'x') + longLine + claudeTranscript(2000), 5000,
       false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto size = c.storedStart + static_cast<std::int64_t>(c.bytes.size());
    storeWindow(c.bytes, c.storedStart, c.startIsLine, "1:2", size);
    // The host offset just past the long line. Loading before it makes this line the last one of
    // the segment.
    const auto longEnd = c.storedStart + static_cast<std::int64_t>(c.bytes.find(longLine) + longLine.size());
    loadEarlier(longEnd);
    if (!c.segmentStart) {
      EXPECT_TRUE(history().segments.empty()) << c.name;
    } else {
      ASSERT_EQ(history().segments.size(), 1u) << c.name;
      EXPECT_EQ(history().segments[0].start, *c.segmentStart) << c.name;
      EXPECT_EQ(history().segments[0].end, longEnd) << c.name;
    }
    EXPECT_FALSE(history().loading) << c.name;
  }
}

TEST_F(ChatHistorySegmentsTest, a_segment_parsed_while_the_store_is_replaced_is_dropped) {
  // Holds the parse open until the test completes it, which leaves time to replace the store
  // between the read and the result.
  Completer<void> parsing;
  extraOverrides_.push_back(chatSegmentParserProvider.overrideWith([parsing](Ref) {
    return std::make_shared<const ChatSegmentParser>(
        [parsing](ChatSegmentParseRequest request) -> Task<ChatSegmentParseResult> {
          // The completer is captured by the closure and not copied into the coroutine, so the
          // ChatSegmentParser has to live until the parse resumes.
          co_await parsing.future();
          co_return parseHistorySegment(request);
        });
  }));
  start([](const std::string&) { return nullptr; });
  const std::string lines = claudeTranscript(20000);
  const auto size = static_cast<std::int64_t>(lines.size());
  storeWindow(lines, 0, true, "1:2", size);
  auto load = segments_->loadEarlier(size, history().generation).start();
  // Lets the load read its bytes and stop in the parser, so that the replacement below falls into
  // the middle of the parse.
  runUntilIdle();
  ASSERT_TRUE(history().loading);

  // The new identity marks another file, and storeWindow moves the notifier to its generation.
  // This has to come before the parse completes; the result is then well formed but belongs to a
  // version no longer held.
  storeWindow(claudeTranscript(30000), 0, true, "1:3", static_cast<std::int64_t>(claudeTranscript(30000).size()));
  parsing.complete();
  await(load);
  EXPECT_TRUE(history().segments.empty()) << "the segment belongs to the replaced file";
  EXPECT_FALSE(history().loading);
}

// A Grok chat history, whose segments name files relative to the chat's
// directory.
class GrokHistorySegmentsTest : public ChatHistorySegmentsTest {
 protected:
  GrokHistorySegmentsTest() : ChatHistorySegmentsTest(AgentKind::grok, "$HOME/.grok/sessions/p/g/chat_history.jsonl") {}
};

TEST_F(GrokHistorySegmentsTest, a_grok_segment_resolves_paths_in_the_directory_of_the_chat_as_shown) {
  StreamController<ChatSessionData> shown;
  // Replaces the chat itself with a stream the test feeds, so the working directory is known
  // exactly when the test says so.
  extraOverrides_.push_back(
      chatSessionProvider.overrideWith([shown](Ref, const ChatSessionKey&) { return shown.stream(); }));
  start([](const std::string&) { return nullptr; });
  const std::string lines =
      R"({"type":"user","prompt_index":0,"content":"read it"})" "\n"
      R"({"type":"assistant","tool_calls":[{"id":"c0","name":"read_file","arguments":{"target_file":"src/a.c"}}]})" "\n";
  const auto size = static_cast<std::int64_t>(lines.size());
  const auto toolFile = [&]() -> std::optional<std::string> {
    // Gives the path of the first tool call in the segment, or nothing if the segment has none.
    for (const auto& block : *history().segments.at(0).blocks) {
      if (const auto* tool = block->as<ToolCallBlock>()) return tool->filePath;
    }
    return std::nullopt;
  };

  storeWindow(lines, 0, true, "1:2", size);
  loadEarlier(size);
  ASSERT_EQ(history().segments.size(), 1u);
  EXPECT_EQ(toolFile(), "src/a.c") << "no chat open: nothing to resolve against";

  // Opens the chat. The subscription is kept in `chat` so that it stays open until the load below
  // has asked for its directory.
  auto chat = container_->listen(chatSessionProvider(key_), [](const auto&, const auto&) {});
  ChatSessionData data;
  data.agent = AgentKind::grok;
  data.cwd = "/w/proj";
  shown.add(data);
  // The data has to have reached the provider before the next load, which resolves paths while it
  // builds its segment.
  runUntilIdle();
  // Storing under another identity drops the segment loaded without a chat, so the same lines are
  // parsed once more, now with a directory to resolve against.
  storeWindow(lines, 0, true, "1:3", size);
  loadEarlier(size);
  ASSERT_EQ(history().segments.size(), 1u);
  // A search with rfind from position 0 can match only at the front, so this tests for a prefix.
  EXPECT_EQ(history().segments[0].blocks->front()->id.rfind("segment-0-", 0), 0u);
  EXPECT_EQ(toolFile(), "/w/proj/src/a.c");
}

class CodexHistorySegmentsTest : public ChatHistorySegmentsTest {
 protected:
  CodexHistorySegmentsTest() : ChatHistorySegmentsTest(AgentKind::codex) {}
};

TEST_F(CodexHistorySegmentsTest, a_codex_history_waits_for_the_live_windows_carry) {
  start([](const std::string&) { return nullptr; });
  storeWindow(std::string(100, 'x') + "\n", 0, true, "1:2", 101);
  // The store does hold bytes 0 to 50, but this test never provides a carry, so the load has to
  // end without a segment instead of parsing from an empty state.
  loadEarlier(50);
  EXPECT_TRUE(history().segments.empty());
}

// A carry naming `mark` in the agent's own carry type.
using CarryOf = std::shared_ptr<const ChatParserCarry> (*)(const std::string& mark);

struct FrozenBehindCase {
  const char* name;
  AgentKind agent;
  CarryOf carry;
  bool joinsWithAnotherCarry;
};

// GoogleTest finds this overload by argument lookup and prints a failing case by its name instead
// of dumping the bytes of the struct.
void PrintTo(const FrozenBehindCase& c, std::ostream* out) { *out << c.name; }

class FrozenBehindNewestTest : public ChatHistorySegmentsTest, public testing::WithParamInterface<FrozenBehindCase> {
 protected:
  // GoogleTest sets the parameter before it constructs the fixture, so the agent can already be
  // chosen here.
  FrozenBehindNewestTest() : ChatHistorySegmentsTest(GetParam().agent) {}
};

// Pi and Codex windows are parsed from the newest segment's carry, so a part
// frozen behind it must continue that carry; Claude and Antigravity windows
// are parsed on their own, and their carries differ from freeze to freeze.
TEST_P(FrozenBehindNewestTest, a_part_frozen_behind_the_newest_segment_must_continue_its_carry_only_for_pi_and_codex) {
  const auto& c = GetParam();
  start([](const std::string&) { return nullptr; });
  ASSERT_TRUE(segments_->appendFrozen({.start = 0, .end = 100, .carryAfter = c.carry("a")}));
  // Position alone fits, since 100 is where the newest segment ends. The carry decides, and for
  // Claude it is not compared on this side although a part put in front of the first segment does
  // need a matching one.
  EXPECT_EQ(segments_->appendFrozen({.start = 100, .end = 200, .carryBefore = c.carry("other")}),
            c.joinsWithAnotherCarry);
  if (!c.joinsWithAnotherCarry) {
    // The refused part left nothing behind, so the same range can still be added with the right
    // carry. Either way two segments remain.
    EXPECT_TRUE(segments_->appendFrozen({.start = 100, .end = 200, .carryBefore = c.carry("a")}));
  }
  EXPECT_EQ(history().segments.size(), 2u);
  EXPECT_EQ(history().segments.back().start, 100);
}

// The last argument names each instance after its agent. GoogleTest requires these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Agents, FrozenBehindNewestTest,
    testing::Values(FrozenBehindCase{"claude", AgentKind::claude,
                                     [](const std::string& mark) -> std::shared_ptr<const ChatParserCarry> {
                                       auto value = std::make_shared<ClaudeParserCarry>();
                                       value->recentUuids = {mark};
                                       return value;
                                     },
                                     true},
                    FrozenBehindCase{"antigravity", AgentKind::antigravity,
                                     [](const std::string& mark) -> std::shared_ptr<const ChatParserCarry> {
                                       auto value = std::make_shared<AntigravityParserCarry>();
                                       value->pendingToolOutput = mark;
                                       return value;
                                     },
                                     true},
                    FrozenBehindCase{"pi", AgentKind::pi,
                                     [](const std::string& mark) -> std::shared_ptr<const ChatParserCarry> {
                                       auto value = std::make_shared<PiParserCarry>();
                                       value->parentId = mark;
                                       return value;
                                     },
                                     false},
                    FrozenBehindCase{"codex", AgentKind::codex,
                                     [](const std::string& mark) -> std::shared_ptr<const ChatParserCarry> {
                                       auto value = std::make_shared<CodexParserCarry>();
                                       value->pendingOutputs = {{mark, "output"}};
                                       return value;
                                     },
                                     false}),
    [](const testing::TestParamInfo<FrozenBehindCase>& info) { return std::string(info.param.name); });

// History fetched from the host over sshd into a store that holds only the
// last MiB of a 10 MB transcript.
class HostHistorySegmentsTest : public ChatHistorySegmentsTest {
 protected:
  void SetUp() override {
    // Returns from SetUp and skips the test body, but TearDown still runs, so it has to expect a
    // handle that was never opened.
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    sshd_ = std::make_unique<test::SshdFixture>();
    handle_ = run(test::connectToSshd(*sshd_, dir_.path()));
    // Makes loadEarlier run the loop on real time, which answers from a server process need.
    readsFromHost_ = true;
    start([handle = handle_](const std::string&) { return handle; });
    transcript_ = claudeTranscript(10 * 1000 * 1000);
    writeHostFile(transcript_);
    // The identity is taken from the host itself. Stored under an invented one such as 1:2, the
    // window would not count as part of this file and nothing could be fetched in front of it.
    const auto version = parseSessionVersion(run(handle_->run(sessionVersionCommand(key_.filePath, -1))));
    ASSERT_TRUE(version);
    identity_ = version->identity;
    // Rounded up to a line start, so the window may truly be stored as beginning on a line and may
    // hold slightly less than 1 MiB.
    storedStart_ = lineStartAtOrAfter(transcript_, static_cast<std::int64_t>(transcript_.size()) - 1048576);
    storeWindow(transcript_.substr(static_cast<std::size_t>(storedStart_)), storedStart_, true, identity_,
                static_cast<std::int64_t>(transcript_.size()));
  }
  void TearDown() override {
    if (handle_) handle_->close();
  }
  void writeHostFile(const std::string& bytes) {
    // Rewrites the file in place instead of putting a new one there, so its identity stays the
    // same and a test can change the content alone. The name matches the default path of key_.
    std::ofstream(sshd_->home() / "s.jsonl", std::ios::binary | std::ios::trunc) << bytes;
  }
  // A range read that may go to the host, on real time.
  Future<std::string> readRange(std::int64_t start, std::int64_t end) {
    auto reader = *container_->read(chatRawRangeReaderProvider);
    auto read = reader(rangeRequest(start, end)).start();
    // Waits for success or failure alike and returns the finished future, so the caller can take
    // either the bytes or the error from it.
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&read] { return read.isCompleted(); }));
    return read;
  }
  // Reads the epoch and generation anew for each request, so a refused range in these tests is not
  // down to an outdated version.
  ChatRawRangeRequest rangeRequest(std::int64_t start, std::int64_t end) {
    const auto now = state();
    return {.cacheKey = cacheKey_, .end = end, .expectedEpoch = now.epoch,
            .expectedGeneration = now.manifest.generation, .source = key_, .start = start};
  }

  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
  std::string transcript_;
  std::string identity_;
  std::int64_t storedStart_ = 0;
};

TEST_F(HostHistorySegmentsTest, scrolling_back_fetches_proven_host_bytes_into_the_store) {
  loadEarlier(storedStart_);
  ASSERT_EQ(history().segments.size(), 1u);
  // A copy, because the second load below changes the list that this segment is in.
  const ChatSegment first = history().segments[0];
  EXPECT_EQ(first.end, storedStart_);
  // The fetch begins at storedStart_ - kStep, which need not be a line start, so the segment
  // begins at the next line. The store keeps the bytes from the fetch offset on, including that
  // partial line.
  EXPECT_EQ(first.start, lineStartAfter(transcript_, storedStart_ - kStep));
  EXPECT_EQ(state().startOffset, storedStart_ - kStep) << "the fetched step is kept in front of the window";
  // Compares everything from the fetched step to the end of the window, so a gap or a shift where
  // the two parts meet would show.
  EXPECT_EQ(run(store_->readCachedRawRangeBytes(cacheKey_, state().startOffset, state().endOffset)),
            transcript_.substr(static_cast<std::size_t>(storedStart_ - kStep)));

  // Starts from the segment's first line, which lies after the start of the store. This load
  // therefore needs the partial line already stored as well as older bytes from the host.
  loadEarlier(first.start);
  ASSERT_EQ(history().segments.size(), 2u);
  EXPECT_EQ(history().segments[1].start, first.start) << "the older segment went in front";

  // Block ids have to be unique across segments, because both are shown in one list. Each id is
  // counted and the second use of one fails.
  std::map<std::string, int> ids;
  for (const auto& segment : history().segments) {
    for (const auto& block : *segment.blocks) EXPECT_EQ(++ids[block->id], 1) << block->id;
  }
}

TEST_F(HostHistorySegmentsTest, a_file_truncated_between_scrolls_makes_the_range_unavailable) {
  loadEarlier(storedStart_);
  ASSERT_EQ(history().segments.size(), 1u);
  const std::int64_t storedFrom = state().startOffset;

  writeHostFile(transcript_.substr(0, static_cast<std::size_t>(storedStart_) + 10));
  // The bytes asked for still exist in the shortened file, which now ends 10 bytes past
  // storedStart_. The refusal therefore comes from checking the file against the store and not
  // from a short read.
  auto error = failureOf(readRange(storedFrom - 1000, storedFrom));
  EXPECT_NE(errorAs<ChatRawRangeUnavailable>(error), nullptr);

  // The notifier meets the same refusal but does not pass it on: the load ends, the loaded segment
  // stays and the user can try again.
  loadEarlier(history().segments[0].start);
  EXPECT_EQ(history().segments.size(), 1u);
  EXPECT_FALSE(history().loading);
  EXPECT_EQ(state().startOffset, storedFrom) << "nothing was stored";
}

TEST_F(HostHistorySegmentsTest, bytes_fetched_before_the_store_must_join_what_the_host_holds_after_them) {
  // The same file, the same size: only the bytes where the store begins differ.
  std::string rewritten = transcript_;
  rewritten.replace(static_cast<std::size_t>(storedStart_), 40, std::string(40, '#'));
  writeHostFile(rewritten);
  // Makes sure that identity does not give the change away, so the failure below has to come from
  // comparing content.
  ASSERT_EQ(parseSessionVersion(run(handle_->run(sessionVersionCommand(key_.filePath, -1))))->identity, identity_);
  // These 10 bytes lie just before the changed ones and are themselves unaltered. They are refused
  // because what follows them on the host no longer matches what the store holds.
  auto error = failureOf(readRange(storedStart_ - 10, storedStart_));
  EXPECT_NE(errorAs<ChatRawRangeUnavailable>(error), nullptr);
  EXPECT_EQ(state().startOffset, storedStart_);
}

TEST_F(HostHistorySegmentsTest, a_range_starting_a_whole_step_back_is_fetched_in_two_steps_and_kept) {
  // The range is exactly kStep bytes long and ends where the store begins, so all of it has to
  // come from the host.
  const std::int64_t start = storedStart_ - kStep;
  const auto bytes = await(readRange(start, storedStart_));
  EXPECT_EQ(bytes, transcript_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(kStep)));
  EXPECT_EQ(state().startOffset, start) << "both steps went into the store";
}

}  // namespace
}  // namespace vessa
