// The chat a user sees is joined from segments parsed newest first, each
// handing its carry to the parse of the segment before it, cut where the
// pipeline cuts: at the last safe offset before a chosen byte. Whatever the
// cuts, the joined chat must read as the whole-file parse does.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/claude/claude_transcript_parser.h"
#include "domain/chat/codex/codex_rollout_parser.h"
#include "domain/chat/parsing/parser_carry.h"
#include "domain/chat/parsing/segment_join.h"
#include "domain/chat/parsing/turn_boundary.h"
#include "support/transcript_test_helpers.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using namespace transcript_fixtures;

const fs::path kRecorded = VESSA_TRANSCRIPT_FIXTURES_DIR;
const fs::path kOwnFixtures = fs::path(VESSA_TESTS_DIR) / "domain" / "chat" / "fixtures";

struct Transcript {
  AgentKind agent;
  fs::path path;
};

void PrintTo(const Transcript& value, std::ostream* out) { *out << value.path.filename().string(); }

std::vector<Transcript> transcripts() {
  std::vector<Transcript> all;
  for (const auto& [agent, dir] : {std::pair{AgentKind::claude, kRecorded / "claude-code"},
                                   std::pair{AgentKind::codex, kRecorded / "codex"}}) {
    for (const auto& name : jsonlFileNames(dir)) all.push_back({agent, dir / name});
  }
  for (const auto& name : jsonlFileNames(kOwnFixtures)) {
    if (name.starts_with("claude_")) all.push_back({AgentKind::claude, kOwnFixtures / name});
    if (name.starts_with("codex_")) all.push_back({AgentKind::codex, kOwnFixtures / name});
  }
  return all;
}

std::string transcriptTestName(const testing::TestParamInfo<Transcript>& info) {
  std::string name = info.param.path.stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// What the user reads of a block: its kind, id, texts, tool state and the
// footer text. Tool outputs are left out: a result in a newer segment
// tells the older one only that its call finished, and how.
std::string describe(const ChatBlock& block) {
  std::string out = block.id + " ";
  if (const auto* user = block.as<UserTextBlock>()) {
    out += "user " + user->text + (user->pending ? " (pending)" : "") + " " + user->commandName.value_or("");
  } else if (const auto* text = block.as<AssistantTextBlock>()) {
    out += std::string(text->isCommentary ? "commentary " : "reply ") + text->text;
  } else if (const auto* thinking = block.as<ThinkingBlock>()) {
    out += "thinking " + thinking->text;
  } else if (const auto* tool = block.as<ToolCallBlock>()) {
    out += "tool " + tool->toolName + " " + tool->title + " " + std::string(enumName(tool->status));
  } else if (const auto* notice = block.as<NoticeBlock>()) {
    out += "notice " + std::string(enumName(notice->kind)) + " " + notice->text;
  } else if (const auto* divider = block.as<DividerBlock>()) {
    out += "divider " + std::string(enumName(divider->kind)) + " " + divider->label.value_or("") + " | " +
           divider->detail.value_or("");
  } else {
    out += "boundary";
  }
  return out;
}

std::vector<std::string> describeAll(const ChatBlocks& blocks) {
  std::vector<std::string> out;
  out.reserve(blocks.size());
  for (const auto& block : blocks) out.push_back(describe(*block));
  return out;
}

// Where the pipeline would cut below `offset`: the last safe offset in the
// bytes before it, if any lies after the file start.
std::optional<std::size_t> safeCutBefore(const Transcript& transcript, std::string_view text, std::size_t offset) {
  const auto cut = lastSafeFreezeOffset(transcript.agent, text.substr(0, offset), 0, transcript.path.string());
  if (!cut || *cut == 0) return std::nullopt;
  return static_cast<std::size_t>(*cut);
}

struct CutPlan {
  std::string name;
  std::vector<std::size_t> cuts;  // Ascending, unique, inside the text.
};

std::vector<CutPlan> cutPlans(const Transcript& transcript, std::string_view text) {
  std::vector<CutPlan> plans;
  const auto planOf = [&](std::string name, const std::vector<std::size_t>& targets) {
    std::set<std::size_t> cuts;
    for (const std::size_t target : targets) {
      if (const auto cut = safeCutBefore(transcript, text, target)) cuts.insert(*cut);
    }
    if (!cuts.empty()) plans.push_back({std::move(name), {cuts.begin(), cuts.end()}});
  };
  for (const std::size_t count : {2, 3, 5, 9}) {
    std::vector<std::size_t> targets;
    for (std::size_t k = 1; k < count; ++k) targets.push_back(text.size() * k / count);
    planOf(std::to_string(count) + " equal shares", targets);
  }
  // Arbitrary bytes from a fixed generator, so a failure repeats.
  std::uint64_t state = 0x9e3779b97f4a7c15ULL ^ text.size();
  std::vector<std::size_t> targets;
  for (int i = 0; i < 7; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    targets.push_back(static_cast<std::size_t>((state >> 33) % (text.size() + 1)));
  }
  planOf("arbitrary bytes", targets);
  // Every safe cut at once: each turn its own segment.
  std::vector<std::size_t> all;
  for (auto cut = safeCutBefore(transcript, text, text.size()); cut; cut = safeCutBefore(transcript, text, *cut)) {
    all.insert(all.begin(), *cut);
  }
  if (!all.empty()) plans.push_back({"every safe cut", all});
  return plans;
}

// The session's start as the pipeline knows it: the first entry's time.
std::optional<Instant> sessionStartOf(std::string_view text) {
  for (const auto& line : readJsonLines(text)) {
    if (!line.json) continue;
    if (const auto time = Instant::parseIso8601(stringMember(*line.json, "timestamp"))) return time->toLocal();
  }
  return std::nullopt;
}

bool isSubAgentFile(const fs::path& path) { return path.filename().string().find("__agent-") != std::string::npos; }

ChatBlocks wholeParse(const Transcript& transcript, std::string_view text, std::optional<Instant> start) {
  if (transcript.agent == AgentKind::claude) {
    return *parseClaudeTranscript(text, false, isSubAgentFile(transcript.path), start).blocks;
  }
  return *parseCodexRollout(text, false, start).blocks;
}

// Newest segment first, each parse handed the carry of the one after it;
// the blocks joined oldest first, as the pipeline shows them.
ChatBlocks joinedParse(const Transcript& transcript, std::string_view text, const std::vector<std::size_t>& cuts,
                       std::optional<Instant> start) {
  std::vector<std::size_t> starts = {0};
  starts.insert(starts.end(), cuts.begin(), cuts.end());
  std::vector<ChatSessionData> parts(starts.size());
  std::optional<ClaudeParserCarry> claudeCarry;
  std::optional<CodexParserCarry> codexCarry;
  for (std::size_t i = starts.size(); i-- > 0;) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    const std::string_view segment = text.substr(starts[i], end - starts[i]);
    if (transcript.agent == AgentKind::claude) {
      auto result = parseClaudeTranscriptSegment(segment, isSubAgentFile(transcript.path), i > 0, claudeCarry, start);
      parts[i] = std::move(result.data);
      claudeCarry = std::move(result.carry);
    } else {
      auto result = parseCodexRolloutSegment(segment, i > 0, start, codexCarry, segmentPrefix(starts[i]));
      parts[i] = std::move(result.data);
      codexCarry = std::move(result.carry);
    }
  }
  return *joinSegmentBlocks(transcript.agent, parts, start);
}

class SegmentedParse : public testing::TestWithParam<Transcript> {};

TEST_P(SegmentedParse, joined_segments_read_as_the_whole_file_for_every_cut_plan) {
  const std::string text = readFile(GetParam().path);
  ASSERT_FALSE(text.empty()) << "fixture missing: " << GetParam().path;
  const auto start = sessionStartOf(text);
  const std::vector<std::string> whole = describeAll(wholeParse(GetParam(), text, start));
  std::string differences;
  for (const auto& plan : cutPlans(GetParam(), text)) {
    const std::vector<std::string> joined = describeAll(joinedParse(GetParam(), text, plan.cuts, start));
    std::size_t first = 0;
    while (first < whole.size() && first < joined.size() && whole[first] == joined[first]) ++first;
    if (first == whole.size() && first == joined.size()) continue;
    differences += plan.name + ", " + std::to_string(plan.cuts.size() + 1) + " segments: first difference at block " +
                   std::to_string(first) + " of " + std::to_string(whole.size()) + " (joined " +
                   std::to_string(joined.size()) + ")\n whole:  " + (first < whole.size() ? whole[first] : "(end)") +
                   "\n joined: " + (first < joined.size() ? joined[first] : "(end)") + "\n";
  }
  EXPECT_EQ(differences, "");
}

INSTANTIATE_TEST_SUITE_P(Transcripts, SegmentedParse, testing::ValuesIn(transcripts()), transcriptTestName);

}  // namespace
}  // namespace vessa
