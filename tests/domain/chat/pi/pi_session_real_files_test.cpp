// Session files written by the Pi coding agent itself: the tree format, read
// whole and in two segments joined by the carry, and the older linear format
// (no entry ids), which gives no branch to show.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/json.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/parsing/parser_carry.h"
#include "domain/chat/pi/pi_session_parser.h"
#include "support/transcript_test_helpers.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using namespace transcript_fixtures;

const fs::path kFixtures = VESSA_TRANSCRIPT_FIXTURES_DIR;
const fs::path kTreeSession = kFixtures / "pi" / "kvsankar__agent-history__session-01.jsonl";

TEST(PiRealFiles, a_tree_session_shows_its_branch_from_the_root) {
  const std::string text = readFile(kTreeSession);
  ASSERT_FALSE(text.empty()) << "fixture missing: " << kTreeSession;
  const PiSessionParseResult result = parsePiSessionSegment(text, std::nullopt, PiFlavor::pi, false);
  const ChatSessionData& data = result.data;

  EXPECT_EQ(data.agent, AgentKind::pi);
  EXPECT_EQ(data.piFlavor, PiFlavor::pi);
  EXPECT_EQ(data.sessionId, "019e963d-6bd6-7ade-8a49-256ac3391bdd");
  EXPECT_EQ(data.cwd, "/tmp/agent-history-real-agent/pi/workspace");
  EXPECT_FALSE(data.title.has_value()) << "a session_info name is no title";
  // The reply names the provider and model the model change named.
  EXPECT_EQ(data.model, "openai-codex/gpt-5.5");
  EXPECT_EQ(data.thinkingLevel, "off");
  ASSERT_TRUE(data.usage.has_value());
  EXPECT_EQ(data.usage->contextTokens, 433);
  EXPECT_TRUE(data.worktimeIntervals->empty());

  ASSERT_EQ(data.blocks->size(), 3u);
  const auto* change = (*data.blocks)[0]->as<DividerBlock>();
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->id, "7265100e");
  EXPECT_EQ(change->kind, DividerKind::modelChange);
  EXPECT_EQ(change->label, "openai-codex/gpt-5.5");
  const auto* prompt = (*data.blocks)[1]->as<UserTextBlock>();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->id, "e2e044ff");
  EXPECT_EQ(prompt->text, "[REDACTED_PROMPT]");
  // Messages keep their own time (milliseconds), one below the entry's.
  EXPECT_EQ(prompt->createdAt.value().millisecondsSinceEpoch(), 1780637068253);
  const auto* reply = (*data.blocks)[2]->as<AssistantTextBlock>();
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->id, "65697c71-0");
  EXPECT_EQ(reply->text, "[REDACTED_ASSISTANT_TEXT]");

  // The walk reached the root.
  EXPECT_EQ(result.carry.parentId, std::nullopt);
  EXPECT_EQ(result.carry.configRoot, std::nullopt);
}

TEST(PiRealFiles, two_segments_joined_by_the_carry_show_the_one_pass_chat) {
  const std::string text = readFile(kTreeSession);
  ASSERT_FALSE(text.empty()) << "fixture missing: " << kTreeSession;
  const ChatSessionData whole = parsePiSession(text, false);
  const std::vector<TextLine> lines = splitLines(text);
  const std::optional<std::string> configRoot = "/home/user/.pi";

  // Any line start can be a cut: Pi has no turn starts, the carry names
  // where the branch goes on.
  for (std::size_t cutLine = 1; cutLine < lines.size(); ++cutLine) {
    SCOPED_TRACE("cut before line " + std::to_string(cutLine));
    const std::size_t cut = lines[cutLine].offset;
    const std::string_view older = std::string_view(text).substr(0, cut);
    const std::string_view newer = std::string_view(text).substr(cut);

    const PiSessionParseResult newest = parsePiSessionSegment(newer, configRoot, PiFlavor::pi, true);
    EXPECT_TRUE(newest.data.truncatedHead);
    EXPECT_EQ(newest.carry.configRoot, configRoot);
    // The branch is linear: it leaves the newer segment at the parent of
    // that segment's first entry.
    std::optional<std::string> leavesAt;
    for (std::size_t i = cutLine; i < lines.size(); ++i) {
      const Json entry = parseJson(lines[i].text);
      if (!entry.contains("id") || entry.value("type", "") == "session") continue;
      const auto parent = entry.find("parentId");
      if (parent != entry.end() && parent->is_string()) leavesAt = parent->get<std::string>();
      break;
    }
    EXPECT_EQ(newest.carry.parentId, leavesAt);

    const std::optional<PiParserCarry> carry = newest.carry;
    const PiSessionParseResult oldest = parsePiSessionSegment(older, std::nullopt, PiFlavor::pi, false, carry);
    EXPECT_EQ(oldest.carry.parentId, std::nullopt);
    EXPECT_EQ(oldest.carry.configRoot, configRoot) << "taken from the carry";

    ChatBlocks joined(oldest.data.blocks->begin(), oldest.data.blocks->end());
    joined.insert(joined.end(), newest.data.blocks->begin(), newest.data.blocks->end());
    expectSameBlocks(joined, *whole.blocks);
  }
}

TEST(PiRealFiles, linear_sessions_without_entry_ids_give_no_blocks) {
  for (const fs::path& file : {kFixtures / "pi" / "badlogic__pi-mono__large-session.jsonl",
                               // Its last line holds two entries glued together.
                               kFixtures / "malformed" / "badlogic__pi-mono__compact.jsonl"}) {
    SCOPED_TRACE(file.filename().string());
    const std::string text = readFile(file);
    ASSERT_FALSE(text.empty()) << "fixture missing: " << file;
    PiSessionParseResult result;
    EXPECT_NO_THROW(result = parsePiSessionSegment(text, std::nullopt, PiFlavor::pi, false));
    EXPECT_TRUE(result.data.blocks->empty());
    EXPECT_NE(result.data.sessionId, "unknown") << "the session header is still read";
    EXPECT_EQ(result.carry.parentId, std::nullopt);
  }
}

TEST(PiRealFiles, a_glued_last_line_is_skipped_and_the_branch_ends_before_it) {
  const std::string text = readFile(kTreeSession);
  const std::vector<TextLine> lines = splitLines(text);
  ASSERT_GE(lines.size(), 3u);
  // The last two entries glued into one line, as a racing append leaves
  // them: that line is lost like any unreadable line.
  std::string glued = text;
  glued.erase(lines.back().offset - 1, 1);
  const std::string unreadable = text.substr(0, lines[lines.size() - 2].offset) + "{not json\n";

  ChatSessionData data;
  ASSERT_NO_THROW(data = parsePiSession(glued, false));
  expectSameBlocks(*data.blocks, *parsePiSession(unreadable, false).blocks);
  ASSERT_FALSE(data.blocks->empty());
  EXPECT_EQ(data.blocks->back()->id, "7265100e") << "the model change is the last entry that shows";
}

}  // namespace
}  // namespace vessa
