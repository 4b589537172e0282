#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unordered_set>

#include "domain/chat/parsing/agent_content_parse.h"
#include "l10n/gen/app_localizations.h"
#include "state/timeline/turn_section_model.h"
#include "state/work_runs/work_summary_texts.h"
#include "support/transcript_fixtures.h"
#include "test_paths.h"

namespace vessa {
namespace {

struct RecordedChat {
  std::string name;
  std::vector<ChatTurn> turns;
};

std::vector<RecordedChat> recordedChats() {
  const std::pair<const char*, AgentKind> folders[] = {
      {"claude-code", AgentKind::claude}, {"codex", AgentKind::codex}, {"grok", AgentKind::grok}, {"pi", AgentKind::pi}};
  std::vector<RecordedChat> chats;
  for (const auto& [folder, agent] : folders) {
    const auto dir = std::filesystem::path(VESSA_TRANSCRIPT_FIXTURES_DIR) / folder;
    for (const auto& name : transcript_fixtures::jsonlFileNames(dir)) {
      ChatContentParseRequest request;
      request.agent = agent;
      request.content = transcript_fixtures::readFile(dir / name);
      request.filePath = (dir / name).string();
      chats.push_back({name, groupTurns(*parseChatContent(request).data.blocks)});
    }
  }
  return chats;
}

std::string keyText(const TurnRowId& key) {
  if (const auto* text = std::get_if<std::string>(&key)) return *text;
  const auto& pair = std::get<TurnRowKey>(key);
  return pair.base + "#" + std::to_string(pair.occurrence);
}

// Under the all view every work block is shown once, as its own row or
// inside a folded run, and no two rows of a turn share a key.
TEST(RecordedTurnRowsTest, every_recorded_turn_builds_rows_that_show_its_work_once_under_unique_keys) {
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  const auto texts = workSummaryTextsOf(*english);
  const auto chats = recordedChats();
  ASSERT_GE(chats.size(), 10u) << "the recorded transcripts are missing";
  std::map<std::string, int> folded;
  for (const auto& chat : chats) {
    for (std::size_t t = 0; t < chat.turns.size(); ++t) {
      TurnSectionInputs inputs;
      inputs.turn = chat.turns[t];
      inputs.workView = WorkViewMode::all();
      inputs.hasOverride = true;
      inputs.isLast = t + 1 == chat.turns.size();
      TurnWorkRunState state;
      BlockRowKeys blockKeys;
      TurnRowsOptions options;
      options.workRunState = &state;
      options.onWorkRunChanged = [] {};
      options.blockRowKeys = &blockKeys;
      const auto plan = buildTurnRows(inputs, texts, options);
      const std::string where = chat.name + " turn " + std::to_string(t);

      std::unordered_set<std::string> keys;
      std::unordered_set<const ChatBlock*> shownWork;
      for (const auto& row : plan.rows) {
        ASSERT_TRUE(row.key) << where;
        EXPECT_TRUE(keys.insert(keyText(*row.key)).second) << where << ": " << keyText(*row.key);
        if (row.kind == TurnRowKind::collapsedRun) {
          for (const auto& hidden : row.hiddenBlocks) EXPECT_TRUE(shownWork.insert(hidden.get()).second) << where;
          ++folded[chat.name];
        } else if (row.block && row.key && std::holds_alternative<TurnRowKey>(*row.key) &&
                   std::get<TurnRowKey>(*row.key).base.starts_with("work:")) {
          EXPECT_TRUE(shownWork.insert(row.block.get()).second) << where;
        }
      }
      std::size_t expected = 0;
      for (const auto& block : inputs.turn.workBlocks) {
        const bool footer = inputs.turn.hasCollapsibleWork() && block == inputs.turn.workBlocks.back() &&
                            block->as<NoticeBlock>() && block->as<NoticeBlock>()->kind == NoticeKind::info;
        if (!footer) ++expected;
      }
      EXPECT_EQ(shownWork.size(), expected) << where;
      EXPECT_EQ(plan.header.has_value(), inputs.turn.hasCollapsibleWork()) << where;
    }
  }
  // Runs fold from five calls in a row: the "tool heavy" recording never has
  // more than four, the long sessions do.
  EXPECT_EQ(folded, (std::map<std::string, int>{
                        {"codemie-ai__codemie-code__rollout-2026-05-11T11-26-55-019e1625-789d-76c0-80ab-3724b5ddb799.jsonl", 7},
                        {"jnarowski__agentcmd__full-session-three.jsonl", 1}}));
}

}  // namespace
}  // namespace vessa
