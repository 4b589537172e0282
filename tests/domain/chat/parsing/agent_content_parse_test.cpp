// A chat shows its window beside history segments parsed separately from
// the bytes before it: the two parses must never hand the chat one block id
// twice, or its views would merge or drop blocks.

#include "domain/chat/parsing/agent_content_parse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "domain/chat/parsing/turn_boundary.h"
#include "support/transcript_fixtures.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using namespace transcript_fixtures;

const fs::path kRecorded = VESSA_TRANSCRIPT_FIXTURES_DIR;

struct Transcript {
  AgentKind agent;
  fs::path path;
};

// GoogleTest finds this by argument-dependent lookup and prints the file name in place of the
// struct's raw bytes, so it must stay in the namespace of Transcript.
void PrintTo(const Transcript& value, std::ostream* out) { *out << value.path.filename().string(); }

std::vector<Transcript> transcripts() {
  std::vector<Transcript> all;
  for (const auto& [agent, dir] :
       {std::pair{AgentKind::claude, kRecorded / "claude-code"}, std::pair{AgentKind::codex, kRecorded / "codex"},
        std::pair{AgentKind::grok, kRecorded / "grok"}, std::pair{AgentKind::pi, kRecorded / "pi"}}) {
    for (const auto& name : jsonlFileNames(dir)) all.push_back({agent, dir / name});
  }
  return all;
}

// Grok's recorded sessions are chat histories; the parse must know it.
std::string hostPathOf(const Transcript& transcript) {
  // The Grok parser is picked by the host path, not by the content. The recorded file names do not
  // end in chat_history.jsonl, so the fixture's own name would not do here.
  if (transcript.agent == AgentKind::grok) return "/home/u/.grok/sessions/s/chat_history.jsonl";
  if (transcript.agent == AgentKind::pi) return "/home/u/.pi/agent/sessions/p/s.jsonl";
  return "/home/u/" + transcript.path.filename().string();
}

// Counts ids over all parts together, so a repeat inside one part and one across two parts both
// show. An id is reported when its count reaches exactly 2: x, x, x gives one entry, not two.
std::vector<std::string> duplicateIds(const std::vector<const ChatBlocks*>& parts) {
  std::map<std::string, int> seen;
  std::vector<std::string> twice;
  for (const auto* blocks : parts) {
    for (const auto& block : *blocks) {
      if (++seen[block->id] == 2) twice.push_back(block->id);
    }
  }
  return twice;
}

class WindowAndSegmentTest : public testing::TestWithParam<Transcript> {};

// Cut where the stream cuts: at the last turn start, and at a plain line in
// the middle as a window past 2 MiB is cut.
TEST_P(WindowAndSegmentTest, no_block_id_is_held_twice_across_window_and_history) {
  const auto& transcript = GetParam();
  const std::string text = readFile(transcript.path);
  const std::string path = hostPathOf(transcript);
  // Recorded sub-agent transcripts hold only sidechain entries.
  const bool sidechain = transcript.path.filename().string().find("agent-") != std::string::npos;
  // The cut lies just past the first line feed at or after the middle, so both parts hold whole
  // lines: with 100 bytes and a line feed at 57, the cut is 58.
  std::vector<std::size_t> cuts{text.find('\n', text.size() / 2) + 1};
  // A turn start at offset 0 is left out, since it would leave no history before the window.
  if (const auto turn = lastSafeFreezeOffset(transcript.agent, text, 0, path); turn && *turn > 0) {
    cuts.push_back(static_cast<std::size_t>(*turn));
  }
  for (const std::size_t cut : cuts) {
    // The window must be parsed first, because the segment before it takes the window's carry as
    // input.
    const auto window = parseChatContentWithCarry(
        {.agent = transcript.agent,
         .content = text.substr(cut),
         .filePath = path,
         .truncatedHead = true,
         .includeSidechain = sidechain});
    const auto segment = parseHistorySegment({.agent = transcript.agent,
                                              .carry = window.carry,
                                              .content = text.substr(0, cut),
                                              .filePath = path,
                                              .includeSidechain = sidechain,
                                              .start = 0});
    // The window is checked alone first, so a repeat of its own is told apart from one that arises
    // across the cut.
    EXPECT_EQ(duplicateIds({window.data.blocks.get()}), std::vector<std::string>{}) << "within the window, cut at " << cut;
    EXPECT_EQ(duplicateIds({segment.blocks.get(), window.data.blocks.get()}), std::vector<std::string>{})
        << "cut at " << cut;
    EXPECT_EQ(segment.carry == nullptr, transcript.agent == AgentKind::grok) << "only Grok parses without a carry";
  }
}

INSTANTIATE_TEST_SUITE_P(Recorded, WindowAndSegmentTest, testing::ValuesIn(transcripts()),
                         [](const auto& info) {
                           std::string name = info.param.path.stem().string();
                           // GoogleTest takes only letters, digits and underscores in these names.
                           // The cast matters because isalnum is undefined for negative char
                           // values. Two stems that differ in punctuation alone would end up with
                           // the same test name, which GoogleTest rejects.
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// No recording holds it: Grok writes one web search id on two rows.
TEST(WindowAndSegmentTest, a_grok_search_id_written_twice_is_held_once) {
  const std::string search =
      R"({"type":"backend_tool_call","kind":{"tool_type":"web_search","id":"ws_1","action":{"query":"q"}}})" "\n";
  const std::string prompt = R"({"type":"user","prompt_index":0,"content":"go"})" "\n";
  const std::string text = prompt + search + prompt + search + search;
  const std::string path = "/home/u/.grok/sessions/s/chat_history.jsonl";
  // Puts the cut after the second prompt: history holds prompt, search, prompt and the window
  // holds search, search. The same search id thus stands once before the cut and twice after it.
  const std::size_t cut = 2 * prompt.size() + search.size();
  const auto window =
      parseChatContentWithCarry({.agent = AgentKind::grok, .content = text.substr(cut), .filePath = path});
  const auto segment = parseHistorySegment(
      {.agent = AgentKind::grok, .content = text.substr(0, cut), .filePath = path, .start = 0});
  // Both search rows must still give a block. Without this check, a window that dropped them would
  // pass the duplicate test below.
  ASSERT_EQ(window.data.blocks->size(), 2u);
  EXPECT_EQ(duplicateIds({segment.blocks.get(), window.data.blocks.get()}), std::vector<std::string>{});
}

TEST(ParseChatContentTest, a_grok_chat_history_is_read_by_its_own_parser) {
  // The same bytes are parsed under two paths, so a different outcome can come from the path
  // alone.
  const std::string text = readFile(kRecorded / "grok" / "kenn-io__agentsview__chat_history.current.jsonl");
  const auto asHistory =
      parseChatContent({.agent = AgentKind::grok, .content = text, .filePath = "/s/chat_history.jsonl"});
  const auto asUpdates = parseChatContent({.agent = AgentKind::grok, .content = text, .filePath = "/s/updates.jsonl"});
  EXPECT_FALSE(asHistory.data.blocks->empty());
  EXPECT_TRUE(asUpdates.data.blocks->empty()) << "the updates parser knows no chat history rows";
  EXPECT_EQ(asHistory.carry, nullptr);
}

TEST(ParseChatContentTest, only_agents_with_a_carry_hand_one_to_the_history) {
  const std::string pi = readFile(kRecorded / "pi" / "kvsankar__agent-history__session-01.jsonl");
  // Both agents get the same Pi text, so whether a carry comes back depends on the agent and not
  // on the content.
  for (const auto agent : {AgentKind::pi, AgentKind::antigravity}) {
    const auto result = parseChatContent({.agent = agent, .content = pi, .filePath = "/h/.pi/agent/sessions/x.jsonl"});
    EXPECT_EQ(result.carry != nullptr, agent == AgentKind::pi) << enumName(agent);
  }
  // The agent that got no carry from parseChatContent above must get one from this call, even for
  // an object without members.
  const auto frozen = parseChatContentWithCarry({.agent = AgentKind::antigravity, .content = "{}\n", .filePath = "/a"});
  EXPECT_NE(frozen.carry, nullptr) << "a frozen Antigravity cut still needs the carry of the text after it";
}

}  // namespace
}  // namespace vessa
