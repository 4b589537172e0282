#include <gtest/gtest.h>

#include "domain/timeline/turn_rows.h"
#include "domain/timeline/turn_segments.h"
#include "l10n/gen/app_localizations.h"
#include "state/work_runs/work_summary_texts.h"
#include "support/fixture_chat_texts.h"
#include "support/work_blocks.h"
#include "test_paths.h"

namespace vessa {
namespace {

using test::blockIds;

// Every block a row list holds, shown or folded, in order.
std::vector<std::string> idsIn(const std::vector<WorkRow>& rows) {
  std::vector<std::string> ids;
  for (const WorkRow& row : rows) {
    if (const auto* block = std::get_if<BlockRow>(&row)) {
      ids.push_back(block->block->id);
    } else {
      for (const std::string& id : blockIds(std::get<CollapsedRow>(row).blocks)) ids.push_back(id);
    }
  }
  return ids;
}

TEST(RecordedTurns, every_transcript_groups_into_segments_whose_summary_counts_all_work) {
  const auto fixtures = test::fixtureChatBlocks(VESSA_TRANSCRIPT_FIXTURES_DIR);
  if (fixtures.empty()) GTEST_SKIP() << "no recorded transcripts beside the checkout";
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  const WorkSummaryTexts texts = workSummaryTextsOf(*english);
  bool folded = false;

  for (const auto& [source, blocks] : fixtures) {
    SCOPED_TRACE(source);
    const std::vector<ChatTurn> turns = groupTurns(*blocks);
    const auto segments = groupTurnSegments(turns);
    const auto facts = buildSegmentWorkFacts(segments, texts);

    std::vector<std::string> turnWork;
    std::vector<std::string> segmentWork;
    std::string lastHead;
    int open = 0;
    for (const ChatTurn& turn : turns) {
      const TurnSegmentPtr& segment = segments.at(turnKey(turn));
      for (const std::string& id : blockIds(turn.workBlocks)) turnWork.push_back(id);
      if (segment->head != lastHead) {
        for (const std::string& id : blockIds(*segment->work)) segmentWork.push_back(id);
        open += segment->open ? 1 : 0;
        lastHead = segment->head;
      }

      TurnWorkRunState runs;
      const auto rows = runs.project(turn.workBlocks, false);
      EXPECT_EQ(idsIn(rows), blockIds(turn.workBlocks)) << "folding keeps every block once, in order";
      folded = folded || !runs.lastHiddenBlockIds()->empty();
    }
    EXPECT_EQ(segmentWork, turnWork) << "segments hold all work once, in order";
    EXPECT_LE(open, 1);

    for (const auto& [head, fact] : facts) {
      std::int64_t counted = 0;
      for (const auto& category : fact.summary.categories) counted += category.count;
      std::int64_t countable = 0;
      for (const ChatBlockPtr& block : *segments.at(head)->work) {
        countable += block->is<ToolCallBlock>() || block->is<AssistantTextBlock>() ? 1 : 0;
      }
      EXPECT_EQ(counted, countable) << "segment " << head << ": " << fact.summary.text;
    }
  }
  EXPECT_TRUE(folded) << "some recorded turn has a run long enough to fold";
}

}  // namespace
}  // namespace vessa
